#pragma once

// Adds "New Table" to every datasets viewer's toolbar and "Schema..." to
// its row menu and to every table viewer's menu, for viewers made from now
// on; once per process, however often it is called.
namespace tandrel::studio {

void registerTableSchemaEntries();

}  // namespace tandrel::studio
