/* Resource numbers of the Suggest words (506), Keyboard options (507) and Gestures (509) pages. */
#ifndef LXCPL_PAGES67_RES_H
#define LXCPL_PAGES67_RES_H

/* Suggest words page (506) */
#define IDC_SUG_TITLE 1021
#define IDC_SUG_ENABLE 1049
#define IDC_SUG_WORDS 1075
#define IDC_SUG_AFTER 1074
#define IDC_SUG_SPACE 1076
#define IDC_SUG_DIACRITICS 1077
#define IDC_SUG_SAVE 1051
#define IDC_SUG_POSITION 1008
#define IDC_SUG_HIDE 1052
#define IDC_SUG_HELP 1071
#define IDC_SUG_WORDS_LABEL 1140
#define IDC_SUG_WORDS_UNIT 1141
#define IDC_SUG_AFTER_LABEL 1142
#define IDC_SUG_AFTER_UNIT 1143
#define IDC_SUG_POSITION_LABEL 1144

/* Keyboard options page (507): each track bar with its label and its Min and Max pictures */
#define IDC_OPT_TITLE 1022
#define IDC_OPT_KEYBOARD 1054
#define IDC_OPT_RECOGNIZER 1058
#define IDC_OPT_KBDRATE 1055
#define IDC_OPT_KBDDELAY 1056
#define IDC_OPT_RECODELAY 1062
#define IDC_OPT_RECORATE 1061
#define IDC_OPT_KBDRATE_MIN 1087
#define IDC_OPT_KBDDELAY_MIN 1088
#define IDC_OPT_RECODELAY_MIN 1089
#define IDC_OPT_RECORATE_MIN 1090
#define IDC_OPT_KBDRATE_MAX 1086
#define IDC_OPT_KBDDELAY_MAX 1091
#define IDC_OPT_RECODELAY_MAX 1092
#define IDC_OPT_RECORATE_MAX 1093
#define IDC_OPT_KBDRATE_LABEL 1145
#define IDC_OPT_KBDDELAY_LABEL 1146
#define IDC_OPT_RECODELAY_LABEL 1147
#define IDC_OPT_RECORATE_LABEL 1148

/* Gestures page (509): for direction k the box 1311 + k, the list 1301 + k and the sample 1321 + k */
#define IDC_GES_TITLE 1118
#define IDC_GES_LIST 1301
#define IDC_GES_BOX 1311
#define IDC_GES_SAMPLE 1321

/* Pictures: the track bars' Min and Max ends (the high-resolution Min picture cannot be 144, which is the
   help picture) */
#define IDB_TRACK_MIN 145
#define IDB_TRACK_MAX 146
#define IDB_TRACK_MAX_HI 147
#define IDB_TRACK_MIN_HI 148

/* Strings: where suggested words appear, and the gesture actions */
#define IDS_SUG_LEFT 148
#define IDS_SUG_CENTER 149
#define IDS_SUG_RIGHT 150
#define IDS_GES_CAPITAL 1220
#define IDS_GES_SPACE 1221
#define IDS_GES_ENTER 1222
#define IDS_GES_BACKSPACE 1223
#define IDS_GES_CARON 1224
#define IDS_GES_ACUTE 1225
#define IDS_GES_GRAVE 1226
#define IDS_GES_CIRCUMFLEX 1227
#define IDS_GES_DIAERESIS 1228
#define IDS_GES_TILDE 1229
#define IDS_GES_RING 1230
#define IDS_GES_CEDILLA 1231
#define IDS_GES_OGONEK 1232
#define IDS_GES_STROKE 1233
#define IDS_GES_BREVE 1234
#define IDS_GES_DIALYTIKA 1235
#define IDS_GES_TONOS 1236
#define IDS_GES_DIALYTIKA_TONOS 1237
#define IDS_GES_DOT 1241
#define IDS_GES_DOUBLE_ACUTE 1242
#define IDS_GES_UP 1243
#define IDS_GES_DOWN 1244
#define IDS_GES_LEFT 1245
#define IDS_GES_RIGHT 1246
#define IDS_GES_TAB 1247

#endif
