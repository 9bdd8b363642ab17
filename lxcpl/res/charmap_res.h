/* Resource numbers of the character map's strings. */
#ifndef LXCPL_CHARMAP_RES_H
#define LXCPL_CHARMAP_RES_H

#define IDS_CHARMAP_TITLE 133
#define IDS_CHARMAP_DATE 134
#define IDS_CHARMAP_TIME 135
#define IDS_CHARMAP_CHAR 136
#define IDS_CHARMAP_FONT 137
#define IDS_CHARMAP_GROUP 138

#endif
