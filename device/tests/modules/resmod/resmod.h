/* Resource numbers shared by resmod.rc, its translation and the tests. */
#define IDS_FIRST 0
#define IDS_LAST_OF_BUNDLE 15
#define IDS_NEXT_BUNDLE 16
#define IDS_LONG 17
#define IDS_SHADOWED 18
#define IDS_EMPTY_SLOT 19
#define IDS_LANG_CZECH 0x1405
#define IDS_UNTRANSLATED_BUNDLE 100
#define IDR_LANGS 200
#define IDR_TWO_LANGS 201
#define IDR_ENGLISH 202
#define IDR_BINARY 300
#define IDD_SAMPLE 500
#define IDC_CHECK 1001
#define IDM_SAMPLE 600
#define IDM_ITEM 601
