/*
 * Starts and stops the record-file engine together with its section buffer, and turns the status
 * an engine call leaves behind into exceptions. The page count and the save-mode flag are globals
 * of the process, whichever engine is passed in.
 */
#include "Q7CBTree.h"

namespace cbtree {

namespace {
int g_pages = 0;
bool g_oldFileSaveMode = false;
constexpr int32_t VarBufferBytes = 590;
}

EBTreeError::EBTreeError(QString place, int32_t errNo)
    : q7::Exception(isam::IsamErrorText(errNo) + QStringLiteral(" [%1] błąd: %2").arg(place).arg(errNo)),
      Place(std::move(place)), ErrNo(errNo)
{
}

void StartBTree(isam::IsamEngine& engine)
{
    const int32_t pages = engine.StartIsamEngine(2, 100);
    if (!engine.IsamStatusOK())
        throw q7::Exception(QStringLiteral("Błąd (%1) inicjowanie BTree Filer'a").arg(engine.IsamErrorNo()));
    // Stored only after a successful start, so a refused second start keeps the earlier count.
    g_pages = pages;
    if (!engine.CreateVarBuffer(VarBufferBytes))
        throw q7::Exception(QStringLiteral("Niepowodzenie alokacji bufora VREC"));
}

void StopBTree(isam::IsamEngine& engine)
{
    engine.ReleaseVarBuffer();
    engine.StopIsamEngine();
}

int PageCount()
{
    return g_pages;
}

void RaiseBTreeError(const QString& place, int32_t errNo)
{
    throw EBTreeError(place, errNo);
}

bool CheckBTree(bool resetStatus, isam::Fileblock fb, isam::IsamEngine& engine)
{
    // Both values are read before the reset below, which would wipe them; resetting before the
    // throw leaves the handler a cleared status.
    const bool ok = engine.IsamStatusOK();
    const int32_t err = engine.IsamErrorNo();
    if (resetStatus)
        engine.ResetIsamStatus();
    if (ok)
        return true;
    // A number outside 0..65535 is reported as a range error instead of an EBTreeError.
    if (err < 0 || err > 0xFFFF)
        throw q7::ERangeError(QStringLiteral("Range check error"));
    throw EBTreeError(engine.FileblockName(fb), err);
}

bool OldFileSaveMode()
{
    return g_oldFileSaveMode;
}

void SetOldFileSaveMode(bool on)
{
    g_oldFileSaveMode = on;
}

}
