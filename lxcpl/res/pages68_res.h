/* Resource numbers of the Numeric Keyboard (157) and Keyboard functions (161) pages and of the file and
   folder chooser. */
#ifndef LXCPL_PAGES68_RES_H
#define LXCPL_PAGES68_RES_H

#define IDC_NUM_TITLE 1010
#define IDC_NUM_BROWSE 1012
#define IDC_NUM_PHONE 1015
#define IDC_NUM_STANDARD 1053
#define IDC_NUM_LARGE 1054
#define IDC_NUM_CALC 1097
#define IDC_NUM_GROUP 1140
#define IDC_NUM_CALC_LABEL 1141

#define IDC_FN_TITLE 1098
#define IDC_FN_DISABLE 1099
#define IDC_FN_ENABLE 1100
#define IDC_FN_BROWSE 1101
#define IDC_FN_PATH 1102
#define IDC_FN_TIMEOUT 1105
#define IDC_FN_UPDOWN 1106
#define IDC_FN_GROUP 1142
#define IDC_FN_PATH_LABEL 1143
#define IDC_FN_TIMEOUT_LABEL 1144
#define IDC_FN_SEC_LABEL 1145

#define IDS_CHOOSE_APP 155
#define IDS_CHOOSE_DIR 157
#define IDS_CHOOSER_OK 1288
#define IDS_CHOOSER_CANCEL 1289

#endif
