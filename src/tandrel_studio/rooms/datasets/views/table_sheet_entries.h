#pragma once

// Adds the versions sheet's row entry ("Versions...") and the branches
// sheet's toolbar button ("Branches") to every datasets viewer made from now
// on; once per process, however often it is called.
namespace tandrel::studio {

void registerDatasetsSheetEntries();

}  // namespace tandrel::studio
