/*
 * Turns an engine error number into its English text. Numbers in the band 9500..9899 carry a raw
 * DOS error code and get a text built on the spot; other numbers are looked up in a constant table
 * of inclusive ranges, read from top to bottom until a row holds the number. The lookup keeps no
 * state and does not touch the engine status, so it can be called at any time without disturbing
 * the error being reported.
 */
#include "IsamErrors.h"

namespace isam {

namespace {
// One text for an inclusive span of numbers. A number with a text of its own has the same value in
// both bounds, so one comparison serves single numbers and ranges alike.
struct ErrorRow {
    // Lowest number of the span; it must not exceed the upper bound, or the row can never match.
    int32_t from;
    // Highest number of the span, itself included: 10001..10009 covers nine numbers.
    int32_t to;
    // Points at a string literal, so it needs no release. It is decoded as Latin-1, so a character
    // outside that set would come out wrong.
    const char* text;
};

// Numbers that share a text are listed as ranges or as separate rows.
const ErrorRow kErrors[] = {
    {9900, 9900, "Invalid path name"},
    {9901, 9901, "Too many open files"},
    {9903, 9903, "File not found"},
    {9904, 9904, "Invalid handle"},
    {9908, 9908, "Invalid access code"},
    {10000, 10000, "Page buffer is smaller than MaxHeight"},
    {10001, 10009, "Serious I/O error occurred while in save mode"},
    {10010, 10010, "File defect, that can be corrected by reindexing"},
    {10020, 10020, "Record length less than 22 or more than 2147483647 bytes"},
    {10030, 10030, "Insufficient memory"},
    {10040, 10040, "Insufficient memory"},
    {10050, 10050, "Invalid number of keys specified"},
    {10055, 10055, "Key too long"},
    {10060, 10060, "Too many keys, or file read error"},
    {10065, 10065, "Attempt to write to read only Fileblock"},
    {10070, 10070, "File read error"},
    {10075, 10075, "File write error"},
    {10080, 10080, "Fileblock not open"},
    {10090, 10090, "Insufficient memory to allocate Fileblock"},
    {10100, 10100, "Insufficient memory to allocate Fileblock"},
    {10110, 10110, "Drive not ready"},
    {10120, 10120, "PageSize incompatible with Fileblock"},
    {10121, 10121, "MaxKeyLen too small"},
    {10122, 10122, "MaxPageSize too small"},
    {10125, 10125, "Key too long"},
    {10130, 10130, "Record 0 must not be accessed"},
    {10135, 10135, "Record 0 must not be accessed"},
    {10140, 10140, "Access not possible, undefined error"},
    {10150, 10150, "Insufficient handles for flush of network Fileblock"},
    {10160, 10160, "Fileblock not correctly closed"},
    {10164, 10164, "Invalid key number"},
    {10170, 10170, "Consistency of Fileblock endangered"},
    {10180, 10180, "Attempt to repair Fileblock failed"},
    {10190, 10190, "Extend handle function requires DOS 3.3 or later"},
    {10191, 10191, "Insufficient memory for new file handle table"},
    {10192, 10192, "Unable to initialize new file handle table"},
    {10200, 10200, "No matching key found"},
    {10205, 10205, "Data record is currently locked"},
    {10210, 10210, "No key found and no larger keys available"},
    {10215, 10215, "Reindex failed, the data file is inconsistent"},
    {10220, 10220, "Key to delete was not found"},
    {10230, 10230, "Cannot add duplicate key"},
    {10240, 10240, "No larger key found"},
    {10245, 10245, "No smaller key found"},
    {10250, 10250, "No larger key found"},
    {10255, 10255, "Sequential access not allowed"},
    {10260, 10260, "No smaller key found"},
    {10265, 10265, "Sequential access not allowed"},
    {10270, 10270, "No matching key and record number found"},
    {10275, 10275, "No matching reference found"},
    {10280, 10280, "Index empty"},
    {10285, 10285, "Index empty"},
    {10306, 10306, "Too many Fileblock accesses"},
    {10310, 10310, "Network initialization error"},
    {10315, 10315, "Network exit error"},
    {10322, 10323, "Close of Fileblock not possible because of a non-removeable lock"},
    {10330, 10330, "Fileblock lock attempt failed"},
    {10332, 10332, "Fileblock readlock attempt failed"},
    {10335, 10335, "Record lock attempt failed"},
    {10337, 10337, "Record lock attempt failed because of insufficient memory"},
    {10340, 10342, "Fileblock unlock attempt failed"},
    {10345, 10345, "Record unlock attempt failed"},
    {10355, 10355, "A lock prevents the operation"},
    {10356, 10356, "Insufficient memory to allocate Fileblock"},
    {10360, 10360, "No repair during open, because theFileblock is not exclusively used"},
    {10390, 10390, "A lock prevents the operation"},
    {10397, 10397, "A lock prevents the operation"},
    {10398, 10398, "Fileblock must be locked"},
    {10399, 10399, "A lock prevents the operation"},
    {10410, 10410, "Data file not found"},
    {10411, 10411, "Insufficient heap space for work buffers"},
    {10412, 10412, "Record section length exceeds 64K"},
    {10415, 10415, "Too much records"},
    {10420, 10420, "Relative position or scale invalid"},
    {10425, 10425, "Relative position or scale invalid"},
    {10430, 10430, "No repair in read only mode"},
    {10435, 10435, "Tree page greater than 16k"},
    {10440, 10440, "No creating of dialog file in read only mode"},
    {10445, 10445, "Invalid Fileblock"},
    {10446, 10446, "Recursive call of B-Tree Isam"},
    {10450, 10450, "Initialization already done"},
    {10455, 10455, "Initialization not yet done"},
    {10460, 10460, "Reorganization aborted"},
    {10465, 10465, "Data and save file exist simultaneously"},
    {10470, 10470, "Error while building a key"},
    {10475, 10475, "Error while restructing the data record"},
    {10480, 10480, "Fileblock cannot be opened in net mode"},
};
}

// The DOS band is tested first and the table is scanned only for numbers outside it. For example,
// 9502 gives "DOS error code <2>", while 9903 lies past the band and gives "File not found".
QString IsamErrorText(int32_t errNo)
{
    // The band has to stop at 9899, because 9900 and up are engine numbers with rows of their own.
    if (errNo >= 9500 && errNo <= 9899)
        return QStringLiteral("DOS error code <") + QString::number(errNo - 9500) + QLatin1Char('>');
    // The spans do not overlap, so the order of the rows does not affect the result. A new row
    // that overlapped an earlier one would be hidden by it for the shared numbers.
    for (const ErrorRow& row : kErrors) {
        // Both ends count: 10341 falls within 10340..10342 and gets the unlock text.
        if (errNo >= row.from && errNo <= row.to)
            return QString::fromLatin1(row.text);
    }
    // Reached by numbers in no row, such as 0 and 10451; callers have to expect an empty text.
    return QString();
}

}
