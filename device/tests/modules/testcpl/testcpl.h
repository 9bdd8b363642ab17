// Resource numbers of the test applet library.
#pragma once

#define IDI_APPLET0 101
#define IDI_APPLET1 102
#define IDS_OLD_NAME 201
#define IDS_OLD_INFO 202
