#pragma once

// Adds the import, export and index entries to every datasets viewer and
// table viewer made from now on: the viewer's "Import" button and its rows'
// "Indexes...", the table viewer's "Indexes..." and "Import..." (latest
// version only). Once per process, however often it is called.
namespace tandrel::studio {

void registerDatasetsStorageEntries();

}  // namespace tandrel::studio
