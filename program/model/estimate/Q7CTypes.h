#pragma once
// File texts of the price update and price choice modes.
#include <QString>
#include <bitset>
#include <cstdint>

enum TPriceUpdateMode : uint8_t { pmUpdate = 0, pmFrozen = 1 };
enum TPriceChoiceMode : uint8_t { pcFirst = 0, pcMin = 1, pcMax = 2 };

QString PriceModeToStr(int mode);
// "Nieznany tryb <text> aktualizacji cen" for any other text.
uint8_t StrToPriceMode(const QString& text);
QString PriceChoiceToStr(int mode);
// "Nieznany tryb <text> wyboru cen" for any other text.
uint8_t StrToPriceChoice(const QString& text);

using TByteSet = std::bitset<256>;
// The members in ascending order, separated by ",".
QString ByteSetToStr(const TByteSet& set);
