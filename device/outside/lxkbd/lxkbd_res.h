// String resources of lxkbd.dll; number 2 is read by other programs with the library opened as data.
#pragma once

#define IDS_RESET_QUESTION 2
#define IDS_FULLSCREEN_OPEN 3
