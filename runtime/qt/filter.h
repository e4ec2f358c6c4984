// runtime/qt/filter.h - the file dialogs' filter list: "label(masks);label(masks);...".
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace qtd {

// One filter of the list: its label is the whole item text, parentheses included; its
// masks are the text between the first "(" and the last ")", split at ",", with blanks
// and tabs dropped. "*.*" reads as every file, an item without masks too.
struct NameFilter {
  QString label;
  QStringList masks;
};
std::vector<NameFilter> parseFilter(const QString& filter);

}  // namespace qtd
