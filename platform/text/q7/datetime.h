#pragma once
// Dates and times as day counts from 30 December 1899 (the fraction is the time of day).
#include <QString>
#include <QDateTime>

namespace q7 {

using TDateTime = double;

TDateTime encodeDate(int year, int month, int day);            // throws EConvertError for an invalid date
TDateTime encodeTime(int hour, int min, int sec, int msec);     // throws EConvertError for an invalid time
bool tryEncodeDate(int year, int month, int day, TDateTime& out);
void decodeDate(TDateTime t, int& year, int& month, int& day);
void decodeTime(TDateTime t, int& hour, int& min, int& sec, int& msec);
int dayOfWeek(TDateTime t);                                     // 1 Sunday .. 7 Saturday
TDateTime now();                                                // local time
TDateTime today();
TDateTime fromQDateTime(const QDateTime& dt);                   // as its local wall-clock time
QDateTime toQDateTime(TDateTime t);

}
