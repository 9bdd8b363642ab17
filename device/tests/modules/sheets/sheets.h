/* Resource numbers of the property sheet test module (shared by its .rc and the tests). */
#ifndef LX_TEST_SHEETS_H
#define LX_TEST_SHEETS_H

#define IDD_PAGE_PLAIN 300
#define IDD_PAGE_POPUP 301
#define IDD_PAGE_TALL 302
#define IDD_PAGE_DAMAGED 303

#define IDS_GENERAL 103
#define IDS_KEYBOARD 104
#define IDS_FULLSCREEN 105
#define IDS_SUGGEST 106
#define IDS_OPTIONS 107
#define IDS_NUMERIC 154
#define IDS_FUNCTIONS 156
#define IDS_GESTURES 1216

#define IDC_PAGE_LABEL 1000
#define IDC_PAGE_CHECK 1001
#define IDC_PAGE_EDIT 1002
#define IDC_PAGE_LAST 1003

#endif
