/* Resource numbers of the Keyboard page (502), its add-layout (504) and dictionary (142) dialogs, and the
   strings they and the Full Screen Keyboard page use. */
#ifndef LXCPL_KEYBOARD_RES_H
#define LXCPL_KEYBOARD_RES_H

/* Keyboard page (502) */
#define IDC_KBD_TITLE 1010
#define IDC_KBD_SKIN 1085
#define IDC_KBD_FONTSIZE 1014
#define IDC_KBD_FONTSTYLE 1013
#ifndef IDC_KBD_HARDWARE
#define IDC_KBD_HARDWARE 1015
#endif
#define IDC_KBD_LIST 1079
#define IDC_KBD_LIST_LABEL 1059
#define IDC_KBD_ADD 1061
#define IDC_KBD_REMOVE 1062
#define IDC_KBD_DICT 1063
#define IDC_KBD_SKIN_LABEL 1130
#define IDC_KBD_FONTSIZE_LABEL 1131
#define IDC_KBD_FONTSTYLE_LABEL 1132

/* Add-layout dialog (504) */
#define IDC_ADD_TITLE 1082
#define IDC_ADD_LIST 1079

/* Dictionary dialog (142) */
#define IDC_DICT_TITLE 1083
#define IDC_DICT_LIST 1079
#define IDC_DICT_NAME 1084
#define IDC_DICT_FILE 1085
#define IDC_DICT_NAME_LABEL 1133
#define IDC_DICT_FILE_LABEL 1134

/* Strings */
#define IDS_LAYOUT_COLUMNS 141
#define IDS_ADD_COLUMNS 142
#define IDS_REMOVE_ONE 143
#define IDS_REMOVE_MANY 144
#define IDS_DICT_COLUMNS 145
#ifndef IDS_BOLD
#define IDS_BOLD 147
#define IDS_NORMAL 146
#endif

#endif
