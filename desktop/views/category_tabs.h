// The one table of the information frames' tabs: for each of the 33 categories its frame,
// tab caption, shape, the component names of its views and labels, and its side panel.
// The frames are built from it, the loaders find their views through it, and the refresh
// and the tree navigation take the page numbers from it.
#pragma once

#include <QString>
#include <span>
#include <string>
#include <vector>

namespace tallyvane::desktop {

enum class TFrameKind { Software, Hardware };

enum class TTabShape {
  SingleView,  // one value view under a group of labels (one instance)
  ListDetail,  // instance list at the left, detail view beside it
  Drivers,     // one list with the column "Name"
};

// A label that a loader fills: the caption shown before it and the component that holds
// the value (it starts as a row of dashes).
struct TTabLabel {
  const char* Name;                // objectName of the value label
  const char* Title;               // "Total size :"
  const char* Property = nullptr;  // the property whose raw value it shows, if any
  bool Hidden = false;
};

struct TCategoryTab {
  int Category;                   // position in the category table (ciX)
  TFrameKind Frame;
  const char* Caption;            // the tab's caption
  TTabShape Shape;
  const char* ListName;           // instance list; nullptr for the other shapes
  const char* ViewName;           // detail view, single view or the drivers list
  const char* PanelName;          // X of GroupBoxHardwareX ...; nullptr without side panel
  bool HasSizeColumn;             // the instance list's third column "Size"
  bool HintOnSeveralLines;        // the side panel's hint breaks its property list
  std::span<const TTabLabel> Labels;
};

// The 33 tabs in category order (so each frame's tabs in page order).
std::span<const TCategoryTab> CategoryTabs();
const TCategoryTab& TabOfCategory(int category);
// Page number of the tab in its frame's page control.
int PageNumber(const TCategoryTab& tab);

extern const char* const LabelPlaceholder;  // what a label reads until a loader writes it

// The class the tab shows (its record type), e.g. "Win32_Printer".
std::string ClassNameOfTab(const TCategoryTab& tab);
// The properties whose meaning the side panel shows: those of the tab's class that have a
// memo decoder, in column order. Empty for a tab without side panel.
std::vector<std::string> SidePanelProperties(const TCategoryTab& tab);
// "Double click to show the meaning of the values of A and B..."; empty without side panel.
QString SidePanelHint(const TCategoryTab& tab);

}  // namespace tallyvane::desktop
