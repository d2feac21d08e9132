// The version block as macros, for windres; version_check.cpp holds them equal to Form1's design.
#pragma once

#define EVALMENU_FILEVERSION 1, 0, 0, 0
#define EVALMENU_PRODUCTVERSION 1, 0, 0, 0
#define EVALMENU_COMMENTS "PIXAVERA Eval Front End"
#define EVALMENU_COMPANYNAME "ZEPA Technologies, Inc."
#define EVALMENU_FILEDESCRIPTION "PIXAVERA Eval Front End"
#define EVALMENU_PRODUCTNAME "PIXAVERA Eval Front End"
#define EVALMENU_FILEVERSION_TEXT "1.00"
#define EVALMENU_PRODUCTVERSION_TEXT "1.00"
#define EVALMENU_INTERNALNAME "evalmenu"
#define EVALMENU_ORIGINALFILENAME "evalmenu.exe"
