// Resource ids of notes.exe, shared by its .rc files (English and the translations) and its code.
#pragma once

#define IDS_NOTES_TITLE 100
#define IDS_NOTES_SAVE_FAILED 101
