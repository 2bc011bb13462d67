// Category tables in reports: the HTML table of one information category for a list of
// property names, and the value of one property of a category's first instance. Both
// read the shared result tables as the last collection left them (or the snapshot of
// them installed for the rendering thread, report_snapshot.h); installed software,
// installed updates and drivers are read anew from the registry and the driver list.
#pragma once

#include <string>
#include <vector>

namespace tallyvane {

// One HTML fragment without line breaks: fieldset, legend (the key as written), table,
// header row of the fields and one data row per listed instance or entry. The key and the
// field names are the template's own text and stay as written; every inventory value is
// HTML-escaped, and only the "<br>" that joins the items of a decoded list stays markup. Throws when the table cannot
// be produced; the renderer then ends the page at that point.
std::string RenderCoreTable(const std::string& Key, const std::vector<std::string>& Fields);

// The formatted value of Property for the first instance of the category Key, escaped as a
// table cell is; the empty
// text when nothing is found or anything fails. Never throws.
std::string ResolveCategoryValue(const std::string& Key, const std::string& Property);

}  // namespace tallyvane
