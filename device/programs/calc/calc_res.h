// Resources of calc.exe.
#pragma once

#define IDS_CALC_TITLE 1
