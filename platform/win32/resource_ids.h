// Resource ids shared by the program's resource script (program/resources.rc) and the window.
#pragma once

#define IDI_PROGRAM 1
#define IDC_HAND_CURSOR 101
#define IDR_PICTURE 102
