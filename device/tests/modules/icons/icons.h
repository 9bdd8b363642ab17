/* Resource numbers shared by icons.rc, its translation and the tests. */
#define IDI_SIZES 100
#define IDI_ALPHA 101
#define IDI_PNG 102
#define IDB_RGB 200
#define IDR_PICTURE_GIF 300
#define IDR_PICTURE_PNG 301
#define IDS_WHOSE 400
