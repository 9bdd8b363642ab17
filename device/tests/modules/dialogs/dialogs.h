/* Resource numbers of the dialog test module (shared by its .rc and the tests). */
#ifndef LX_TEST_DIALOGS_H
#define LX_TEST_DIALOGS_H

#define IDD_FORM 100
#define IDD_FORMEX 101
#define IDD_PICTURE 102
#define IDD_TALL 103
#define IDD_TRUNCATED 110
#define IDD_LYING_COUNT 111
#define IDD_MISSING_CLASS 112

#define IDB_PICTURE 200

#define IDC_NAME_LABEL 1000
#define IDC_NAME 1001
#define IDC_CHECK 1002
#define IDC_GROUP 1003
#define IDC_RADIO1 1004
#define IDC_RADIO2 1005
#define IDC_RADIO3 1006
#define IDC_APPLY 1007
#define IDC_OWNER 1008
#define IDC_NOTE 1009
#define IDC_COUNT 1010
#define IDC_PICTURE 1011
#define IDC_LAST 1012

#endif
