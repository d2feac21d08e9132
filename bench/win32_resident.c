/* Stays up for the whole benchmark, as Explorer does on Windows: while one Wine program runs,
 * wineserver and Wine's own processes (services.exe, winedevice.exe, plugplay.exe, explorer.exe
 * /desktop) keep running, so that no start pays for starting them again.
 *   win32_resident DRIVE REPORT
 * writes GetDriveTypeW(DRIVE) to the file REPORT as one line once it is up (5: a CD-ROM drive),
 * then waits until it is ended. */
#include <stdio.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE prev, PWSTR cmd, int show) {
  (void)inst;
  (void)prev;
  (void)cmd;
  (void)show;
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  GetDesktopWindow(); /* the desktop, which explorer.exe /desktop holds */
  if (argv && argc >= 3) {
    FILE *report = _wfopen(argv[2], L"w");
    if (report) {
      fprintf(report, "%u\n", GetDriveTypeW(argv[1]));
      fclose(report);
    }
  }
  Sleep(INFINITE);
  return 0;
}
