#pragma once
// The program's hold on the record-file engine: one start for the whole process with the
// section buffer for variable-length records, and engine failures turned into exceptions
// that name the file.
#include "IsamEngine.h"

#include <q7/exception.h>

#include <QString>

namespace cbtree {

// An engine failure on a file: the engine text, then " [<file>] błąd: <number>".
// (Distinct from the dataset's btf::EBTreeError, whose message is the engine text alone.)
class EBTreeError : public q7::Exception {
public:
    EBTreeError(QString place, int32_t errNo);
    QString Place;
    int32_t ErrNo = 0;
};

// Starts the engine with network locking and 100 page buffers, and the section buffer.
// Throws q7::Exception "Błąd (%d) inicjowanie BTree Filer'a" or
// "Niepowodzenie alokacji bufora VREC".
void StartBTree(isam::IsamEngine& engine = isam::isamEngine());
// Frees the section buffer and stops the engine (closing what is still open).
void StopBTree(isam::IsamEngine& engine = isam::isamEngine());
// Page buffers the engine obtained at the last start.
int PageCount();

[[noreturn]] void RaiseBTreeError(const QString& place, int32_t errNo);
// True when the last engine call succeeded; else throws EBTreeError naming the fileblock's
// data file. With resetStatus the engine status is cleared either way.
bool CheckBTree(bool resetStatus, isam::Fileblock fb, isam::IsamEngine& engine = isam::isamEngine());

// Whether old estimate files are opened in save mode (off unless set).
bool OldFileSaveMode();
void SetOldFileSaveMode(bool on);

}
