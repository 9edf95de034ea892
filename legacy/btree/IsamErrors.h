#pragma once
// Engine error numbers and their texts. The numbers are what callers test and what the
// program shows inside its messages, so they never change.
#include <QString>
#include <cstdint>

namespace isam {

enum IsamError : int32_t {
    ErrNone = 0,
    ErrDosBase = 9500,          // 9500..9899: raw DOS error + 9500
    ErrInvalidPath = 9900,
    ErrTooManyFiles = 9901,
    ErrFileNotFound = 9903,
    ErrInvalidHandle = 9904,
    ErrInvalidAccess = 9908,
    ErrPageBuffer = 10000,
    ErrSaveModeAddRec = 10001,
    ErrSaveModeDelRec = 10002,
    ErrSaveModeAddKey = 10003,
    ErrSaveModeDelKey = 10004,
    ErrFileDefect = 10010,
    ErrRecLen = 10020,
    ErrNoMemory = 10030,
    ErrNoMemoryVar = 10040,
    ErrNumKeys = 10050,
    ErrKeyLenCreate = 10055,
    ErrTooManyKeys = 10060,
    ErrReadOnly = 10065,
    ErrRead = 10070,
    ErrWrite = 10075,
    ErrNotOpen = 10080,
    ErrNoMemoryFb = 10090,
    ErrDriveNotReady = 10110,
    ErrPageSize = 10120,
    ErrMaxKeyLen = 10121,
    ErrMaxPageSize = 10122,
    ErrKeyTooLong = 10125,
    ErrRecordZeroWrite = 10130,
    ErrRecordZeroDelete = 10135,
    ErrAccess = 10140,
    ErrFlushHandles = 10150,
    ErrNotClosed = 10160,
    ErrKeyNr = 10164,
    ErrConsistency = 10170,
    ErrRepair = 10180,
    ErrNoMatch = 10200,
    ErrNoKeyAtLeast = 10210,
    ErrKeyToDelete = 10220,
    ErrDuplicate = 10230,
    ErrNoLarger = 10250,
    ErrSequentialNext = 10255,
    ErrNoSmaller = 10260,
    ErrSequentialPrev = 10265,
    ErrNoKeyRef = 10270,
    ErrIndexEmptyAt = 10280,
    ErrIndexEmptyPos = 10285,
    ErrNetInit = 10310,
    ErrNetExit = 10315,
    ErrCloseLockFb = 10322,
    ErrCloseLockRec = 10323,
    ErrMustLock = 10398,
    ErrTooMuchRecords = 10415,
    ErrApproxAt = 10420,
    ErrApproxPos = 10425,
    ErrNoDialogReadOnly = 10440,
    ErrInvalidFileblock = 10445,
    ErrInitDone = 10450,
    ErrTooFewPages = 10451,
    ErrInitNotDone = 10455,
    ErrNetMode = 10480,
};

// The English text of an engine error number; empty for a number without a text.
QString IsamErrorText(int32_t errNo);

}
