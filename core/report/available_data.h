// What the report window's Available data list offers and what each item inserts into a
// template, and the table snippet the field chooser builds. Everything is derived from
// the category table, the field chooser's lists and the label variables, so a category
// or a variable is declared once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane {

// The items of the Available data list, in order: the identity variables, then each
// category's caption in table order, preceded by the variables that sum it up
// ("Memory No of Ram" ... before "Memory").
std::vector<std::string> AvailableDataItems();

// The fixed text an item inserts: a variable tag for a label variable, a one-column
// table of "Name" for a category the field chooser has no list for (Running Services,
// Drivers). nullopt for every other item, whose fields the chooser offers.
std::optional<std::string> AvailableDataSnippet(std::string_view item);

// The category whose Caption (as the category table declares it) equals `caption`
// exactly, letter case included; -1 when none.
int CategoryOfCaption(std::string_view caption);

// A table element for the category key with one field element per name, in order, all
// on one line: <core.table name="CPU"><fields name="Name" /></core.table>.
std::string CoreTableSnippet(std::string_view key, const std::vector<std::string_view>& fields);

}  // namespace tallyvane
