// Resource ids of ctlpnl.exe, shared by its .rc files (English and the translations) and its code.
#pragma once

#define IDS_CTLPNL_TITLE 100
#define IDS_CTLPNL_EMPTY 101
