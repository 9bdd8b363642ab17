// The common controls (commctrl): list view, tree view, track bar, up-down, property sheets and image lists,
// each declared in its own part. Declarations here are written for this project from what its code needs.
#pragma once

#include "lx/user.h"

#include "lx/commctrl_imagelist.h"
#include "lx/commctrl_listview.h"
#include "lx/commctrl_propsheet.h"
#include "lx/commctrl_trackbar.h"
#include "lx/commctrl_treeview.h"
#include "lx/commctrl_updown.h"
