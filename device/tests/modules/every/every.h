/* Resource numbers of the every-control test module (shared by its .rc and the test). */
#ifndef LX_TEST_EVERY_H
#define LX_TEST_EVERY_H

/* Plain constants in number groups: the dialog and its picture, icon and cursor take 100 to 202,
   while the controls inside the dialog take 1001 to 1043. */
#define IDD_EVERY 100
#define IDB_EVERY_PICTURE 200
#define IDI_EVERY_ICON 201
#define IDC_EVERY_CURSOR 202

#define IDC_PUSH 1001
#define IDC_OWNERDRAW 1002
#define IDC_CHECK 1003
#define IDC_GROUP 1004
/* The three radio numbers are consecutive, so a first-to-last range such as CheckRadioButton takes
   covers them. */
#define IDC_RADIO1 1005
#define IDC_RADIO2 1006
#define IDC_RADIO3 1007
#define IDC_LEFT 1010
#define IDC_CENTRE 1011
#define IDC_RIGHT 1012
#define IDC_ICON 1013
#define IDC_PICTURE 1014
#define IDC_BORDER 1015
#define IDC_EDIT 1020
#define IDC_PASSWORD 1021
#define IDC_READONLY 1022
#define IDC_NUMBER 1023
#define IDC_UPDOWN 1024
#define IDC_MULTILINE 1025
#define IDC_LIST 1030
#define IDC_DROPDOWN 1031
#define IDC_DROPLIST 1032
#define IDC_LISTVIEW 1040
#define IDC_TREEVIEW 1041
#define IDC_TRACKBAR 1042
#define IDC_SCROLLBAR 1043

#endif
