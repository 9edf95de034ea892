/*
 * Keeps the ordered price lists attached to an estimate, with the modes for updating and choosing
 * prices. A list's place in List is also its column number in the input cache, so Add and Delete
 * change both together. Each entry also holds the index the price data gave its symbol, and
 * GetPrice and SetPrice turn a place into that index. The set travels through the user's defaults
 * or the CENNIKI element, and both ways of loading attach lists through Add.
 */
#include "Q7CPrices.h"

#include "Q7CData.h"
#include "Q7CModelHooks.h"
#include "Q7CTypes.h"
#include "RmsCache.h"

#include <OxBoxes.h>
#include <Q7CReg.h>
#include <Q7CXml.h>

TQ7CPrices::TQ7CPrices(TQ7Data* data) : TQ7CPrices(data, ModelPriceData()) {}

TQ7CPrices::TQ7CPrices(TQ7Data* data, TQ7CPriceData* priceData) : Data(data), PriceData(priceData) {}

namespace {

TRmsCache* CacheOf(TQ7Data* data)
{
    return data ? data->RmsCache.get() : nullptr;
}

}

void TQ7CPrices::Add(const QString& symbol)
{
    // Without price data every symbol counts as unknown and is dropped silently.
    const int index = PriceData ? PriceData->IndexOfPriceList(symbol) : -1;
    if (index < 0)
        return;
    // A cached input has one price column per attached list.
    if (List.size() >= RmsPriceColumns) {
        // The number in this text is spelled out, so a change of RmsPriceColumns has to change it
        // too.
        ErrorBox(QStringLiteral("Nie można dołączyć cennika <") + symbol
                 + QStringLiteral(">: kosztorys ma już dołączone 11 cenników"));
        return;
    }
    List.append(TQ7CPriceEntry{symbol, index});
    // The new column is the last place: a third list gets column 2.
    if (TRmsCache* cache = CacheOf(Data))
        cache->InsertPriceColumn(int(List.size()) - 1);
    Changed = true;
}

void TQ7CPrices::Delete(int i)
{
    if (i < 0 || i >= List.size())
        return;
    // Uses the same i as the list, whose later entries move down one place; skipping either step
    // would pair lists with the wrong columns.
    if (TRmsCache* cache = CacheOf(Data))
        cache->DeletePriceColumn(i);
    List.removeAt(i);
    Changed = true;
}

TRmsPrice TQ7CPrices::GetPrice(int i, const TRmsCode& key) const
{
    if (!PriceData || i < 0 || i >= List.size())
        return {};
    return PriceData->GetPrice(List.at(i).Index, key);
}

void TQ7CPrices::SetPrice(int i, const TRmsCode& key, TRmsPrice value)
{
    if (!PriceData || i < 0 || i >= List.size())
        return;
    PriceData->SetPrice(List.at(i).Index, key, value);
}

void TQ7CPrices::SetChoiceMode(uint8_t mode)
{
    if (mode == ChoiceMode)
        return;
    ChoiceMode = mode;
    if (TRmsCache* cache = CacheOf(Data))
        cache->RefreshAllPrices();
    if (Data)
        Data->SetModified(true);
}

void TQ7CPrices::SetUpdateMode(uint8_t mode)
{
    const bool changed = mode != UpdateMode;
    if (changed && Data)
        Data->SetModified(true);
    UpdateMode = mode;
    // Only entering pmUpdate refreshes; leaving it keeps the cached prices as they are.
    if (changed && mode == pmUpdate) {
        if (TRmsCache* cache = CacheOf(Data))
            cache->RefreshAllPrices();
    }
}

void TQ7CPrices::LoadDefaults()
{
    // Goes through the setter, so a mode that differs marks the document modified. The lists below
    // join those already attached.
    SetUpdateMode(uint8_t(SettingsStore.ReadDefaultInt(QStringLiteral("PriceMode"))));
    const QStringList symbols = SplitPriceListDefault(SettingsStore.ReadDefaultString(QStringLiteral("PriceList")));
    for (const QString& symbol : symbols)
        Add(symbol);
}

void TQ7CPrices::SaveDefaults() const
{
    QStringList symbols;
    for (const TQ7CPriceEntry& entry : List)
        symbols.append(entry.Symbol);
    SettingsStore.WriteDefaultInt(QStringLiteral("PriceMode"), UpdateMode);
    SettingsStore.WriteDefaultString(QStringLiteral("PriceList"), JoinPriceListDefault(symbols));
}

void TQ7CPrices::WriteXml(QIODevice& stream) const
{
    XmlBeginTag(stream, QStringLiteral("CENNIKI lokalny=\"NIE\" tryb=") + XmlQuotedAttr(PriceModeToStr(UpdateMode))
                            + QStringLiteral(" wybor=") + XmlQuotedAttr(PriceChoiceToStr(ChoiceMode)));
    // List order is written because it decides the columns on loading; the index is left out, as
    // Add looks it up again.
    for (const TQ7CPriceEntry& entry : List) {
        XmlBeginTag(stream, QStringLiteral("CENNIK nazwa=") + XmlQuotedAttr(entry.Symbol, true));
        XmlEndTag(stream, QStringLiteral("CENNIK"));
    }
    XmlEndTag(stream, QStringLiteral("CENNIKI"));
}

void TQ7CPrices::LoadFromXml(const pugi::xml_node& node)
{
    // Both modes are checked before either is stored, so a bad text changes nothing.
    const uint8_t update = StrToPriceMode(GetXmlAttr(node, "tryb"));
    const uint8_t choice = StrToPriceChoice(GetXmlAttr(node, "wybor"));
    // Stored directly, without the setters' SetModified call and cache refresh.
    UpdateMode = update;
    ChoiceMode = choice;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && XmlNodeName(child) == u"CENNIK")
            Add(GetXmlAttr(child, "nazwa"));
    }
}

// Splits at semicolons outside quotes: "A;B";C gives A;B and C. An unclosed quote runs to the end
// of the text.
QStringList SplitPriceListDefault(const QString& text)
{
    QStringList parts;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text.at(i) == u' ')
            ++i;
        QString part;
        if (i < n && text.at(i) == u'"') {
            ++i;
            while (i < n) {
                if (text.at(i) == u'"') {
                    // A doubled quote stands for one quote inside the symbol and does not close
                    // it.
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        part += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                part += text.at(i++);
            }
            // Anything between the closing quote and the separator is not part of the symbol.
            while (i < n && text.at(i) != u';')
                ++i;
        } else {
            while (i < n && text.at(i) != u';')
                part += text.at(i++);
        }
        // Empty parts vanish, so A;;B gives two symbols.
        if (!part.isEmpty())
            parts.append(part);
        if (i < n && text.at(i) == u';')
            ++i;
    }
    return parts;
}

QString JoinPriceListDefault(const QStringList& symbols)
{
    QStringList quoted;
    // Taken by value because replace edits the string in place. Quoting every symbol lets
    // semicolons and leading spaces survive SplitPriceListDefault.
    for (QString symbol : symbols)
        quoted.append(u'"' + symbol.replace(u'"', QStringLiteral("\"\"")) + u'"');
    return quoted.join(u';');
}
