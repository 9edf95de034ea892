#include "Q7CFile.h"

#include "Q7CData.h"
#include "Q7CHeader.h"
#include "Q7CKjs.h"
#include "Q7CModelHooks.h"
#include "Q7CNodes.h"
#include "Q7CPrices.h"
#include "Q7CScaf.h"
#include "Q7CVariant.h"
#include "RmsCache.h"
#include "RmsCodes.h"

#include <OxBoxes.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/exception.h>

#include <QStringList>
#include <pugixml.hpp>

#include <cstring>
#include <memory>

namespace {

// Runs one part of the file. A failure of the part shows its box, puts the indent back where
// the part began and is remembered; a stream that refuses bytes ends the whole writing.
class PartGuard {
public:
    template <typename F>
    void Run(const QString& failureText, F write)
    {
        const QString indent = XmlIndent;
        try {
            write();
        } catch (const EXmlWriteError&) {
            throw;
        } catch (const std::exception& e) {
            XmlIndent = indent;
            Failed(failureText, e);
        }
    }

    // Ends the writing with every failure, when there was one.
    void ThrowIfFailed() const
    {
        if (!m_failures.isEmpty())
            throw q7::Exception(m_failures.join(QStringLiteral("\n\r")));
    }

private:
    void Failed(const QString& failureText, const std::exception& e)
    {
        ErrorBox(failureText);
        const auto* own = dynamic_cast<const q7::Exception*>(&e);
        const QString cause = own ? own->message() : QString::fromUtf8(e.what());
        m_failures.append(cause.isEmpty() ? failureText : failureText + QStringLiteral(": ") + cause);
    }

    QStringList m_failures;
};

void WriteDescription(TQ7Data& data, QIODevice& stream)
{
    XmlBeginTag(stream, QStringLiteral("TEKST"));
    // Every line ends with its break, so that a blank last line is written too: reading
    // takes one final break away.
    QString text = data.Description.join(u'\r');
    if (!data.Description.isEmpty())
        text += u'\r';
    WriteCData(stream, text);
    XmlEndTag(stream, QStringLiteral("TEKST"));
}

void WriteTitlePage(TQ7Data& data, QIODevice& stream)
{
    TQ7TitleDoc* doc = nullptr;
    if (SettingIsOne(QStringLiteral("Beta")) && data.Child)
        doc = data.Child->TitleDocument();
    if (doc)
        doc->SaveValues(stream);
    else
        data.WriteTitleValues(stream);
    WriteDescription(data, stream);
}

// Levels of ELEMENT the node reader takes (its own limit, counted the same way: the root is 1),
// which are the only levels it goes down through.
constexpr int MaxElementDepth = 256;

bool Named(const pugi::xml_node& node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

pugi::xml_node FirstElement(const pugi::xml_node& node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            return child;
    }
    return {};
}

void ReadTitlePage(TQ7Data& data, const pugi::xml_node& element)
{
    const pugi::xml_node values = FirstElement(element);
    if (!values)
        return;
    if (SettingIsOne(QStringLiteral("Beta"))) {
        if (TQ7TitleDoc* doc = data.Child ? data.Child->TitleDocument() : nullptr)
            doc->LoadValues(values);
        return;
    }
    data.ReadTitleValues(values);
}

void ReadRoot(TQ7Data& data, const pugi::xml_node& element)
{
    const QString typ = GetXmlAttr(element, "typ");
    const uint8_t kind = NodeKindOfType(typ);
    if (kind == 0)
        throw q7::Exception(QStringLiteral("Nieznany typ węzła <%1>").arg(typ));
    std::unique_ptr<TQ7Node> node(CreateNodeOfKind(&data, kind));
    data.Nodes->AddChild(nullptr, node.get());
    TQ7Node* root = node.release();
    root->LoadFromNode(element);
}

void ReadChildren(TQ7Data& data, const pugi::xml_node& estimate)
{
    // A value a part cannot take, told with the other damaged values.
    const auto damaged = [&data](const QString& message) { TQ7NodeReading::Of(&data)->Damaged(nullptr, message); };
    for (pugi::xml_node child = estimate.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (Named(child, "ELEMENT")) {
            ReadRoot(data, child);
        } else if (Named(child, "STRONA_TYTULOWA")) {
            ReadTitlePage(data, child);
        } else if (Named(child, "RUSZTOWANIA")) {
            data.Scafs->ReadXml(child, damaged);
        } else if (Named(child, "KOSZTY_JEDNORAZOWE_SPRZETU")) {
            data.Kjs->LoadFromXml(child, damaged);
        } else if (Named(child, "TRMS")) {
            data.RmsCache->LoadFromXml(child, false);
        } else if (Named(child, "FLAGI")) {
            // Nothing there is 0; a value that does not convert is told with the other damaged
            // values and then read as 0 (unseen, it would switch the estimate's settings off).
            const QString flags = GetXmlAttr(child, "flagi");
            int value = 0;
            if (!flags.trimmed().isEmpty() && !q7::tryStrToInt(flags, value))
                TQ7NodeReading::Of(&data)->Damaged(nullptr, DamagedValueMessage(QStringLiteral("flagi"), flags,
                                                                                QStringLiteral("FLAGI")));
            data.Flags = value;
        } else if (Named(child, "NAGLOWEK")) {
            data.Header->LoadFromXml(child);
        } else if (Named(child, "CENNIKI")) {
            data.Prices->LoadFromXml(child);
        } else if (Named(child, "WARIANT_OBLICZEN")) {
            data.Variant->ReadXml(child, damaged);
        } else if (Named(child, "WARIANTY_ANALIZA")) {
            data.VarList->ReadXml(child, [&data](const QString& message) {
                TQ7NodeReading::Of(&data)->Damaged(nullptr, message);
            });
        } else if (Named(child, "TEKST")) {
            data.SetDescription(GetXmlInnerValue(child));
        }
    }
}

}

void AskAboutDamagedValues(const QStringList& notes)
{
    if (notes.isEmpty())
        return;
    // A file damaged throughout would not fit on the screen.
    constexpr qsizetype Shown = 10;
    QString text = notes.mid(0, Shown).join(QStringLiteral("\n\r"));
    if (notes.size() > Shown)
        text += QStringLiteral("\n\r(i %1 dalszych)").arg(notes.size() - Shown);
    text += QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    if (ShowMessageBox(text, ox::Confirmation, ox::YesNo, q7::BtnYes, 0, true) != q7::BtnYes)
        throw EEstimateDeclined();
}

namespace {

// Damaged values were left out: the estimate opens without them only when the user agrees.
void AskAboutDamage(const TQ7NodeReading& reading)
{
    AskAboutDamagedValues(reading.DamageNotes());
}

}

void WriteEstimateFile(TQ7Data& data, QIODevice& target)
{
    SetXmlIndent(true, 2);
    // A large estimate is some hundred thousand short lines: they reach the target in large
    // pieces. A refusal of the target still ends the writing as a failure.
    TXmlOutput stream(target);
    PartGuard parts;
    WriteXmlHeader(stream);
    XmlBeginTag(stream, QStringLiteral("KOSZTORYS id=\"q7.0\" symbol=") + XmlQuotedAttr(data.Symbol, true)
                            + QStringLiteral(" struktura=\"1.0\""));
    XmlBeginTag(stream, QStringLiteral("FLAGI flagi=\"%1\"").arg(data.Flags));
    XmlEndTag(stream, QStringLiteral("FLAGI"));
    parts.Run(QStringLiteral("Błąd zapisu danych nagłówka"), [&] { data.Header->WriteXml(stream); });
    XmlBeginTag(stream, QStringLiteral("STRONA_TYTULOWA"));
    parts.Run(QStringLiteral("Błąd zapisu danych pierwszej strony"), [&] { WriteTitlePage(data, stream); });
    XmlEndTag(stream, QStringLiteral("STRONA_TYTULOWA"));
    WriteDescription(data, stream);
    parts.Run(QStringLiteral("Błąd zapisu listy cenników"), [&] { data.Prices->WriteXml(stream); });
    parts.Run(QStringLiteral("Błąd zapisu bieżącego wariantu"), [&] { data.Variant->WriteXml(stream, true); });
    parts.Run(QStringLiteral("Błąd zapisu listy wariantów"), [&] { data.VarList->WriteXml(stream); });
    parts.Run(QStringLiteral("Błąd zapisu listy nakładów"), [&] { data.RmsCache->SaveToStream(stream); });
    parts.Run(QStringLiteral("Błąd zapisu rusztowań"), [&] { data.Scafs->WriteXml(stream); });
    parts.Run(QStringLiteral("Błąd zapisu kosztów jednorazowych sprzętu"), [&] { data.Kjs->WriteXml(stream); });
    parts.Run(QStringLiteral("Błąd zapisu pozycji kosztorysowych"), [&] { data.Nodes->SaveToStream(stream); });
    XmlEndTag(stream, QStringLiteral("KOSZTORYS"));
    stream.Flush();
    parts.ThrowIfFailed();
}

void DropTitleFieldsNamedEstimate(std::vector<pugi::xml_node>& found)
{
    if (found.size() < 2)
        return;
    std::erase_if(found, [](const pugi::xml_node& node) {
        const pugi::xml_node values = node.parent();
        return Named(values, "WARTOSCI") && Named(values.parent(), "STRONA_TYTULOWA")
               && Named(values.parent().parent(), "KOSZTORYS");
    });
}

void ReadEstimateXml(TQ7Data& data, const pugi::xml_node& document, const QByteArray& text, const QString& fileName)
{
    // Nested no deeper than any other file read: the reader goes down through chapters alone,
    // but keeps the text of markup inside a title, say, and nothing of the file must later be
    // walked into a stack overflow. Chapters that go that deep are told by their own limit.
    std::vector<pugi::xml_node> found = XmlElementsByTagName(document, "KOSZTORYS", text);
    DropTitleFieldsNamedEstimate(found);
    try {
        CheckXmlDepth(document, XmlMaxDepth, text, fileName);
    } catch (const EXmlError&) {
        if (found.size() == 1)
            CheckXmlDepth(found.front(), MaxElementDepth, text, fileName, "ELEMENT");
        throw;
    }
    if (found.empty())
        throw q7::Exception(QStringLiteral("Dokument nie zawiera węzła o nazwie <KOSZTORYS>"));
    if (found.size() > 1)
        throw q7::Exception(QStringLiteral("Dokument zawiera kilka węzłów o nazwie <KOSZTORYS>"));
    const pugi::xml_node estimate = found.front();
    // A byte the code page leaves undefined is no text, as bytes that are not UTF-8 in a file
    // that says it is: the file is refused, whatever else its reading met. The decoders note it
    // as the values are taken.
    q7::takeCp1250XmlUndefined();
    const auto refuseUndefinedBytes = [&text, &fileName] {
        if (q7::takeCp1250XmlUndefined())
            throw XmlUndefinedCp1250Error(text, fileName);
    };
    if (estimate.attribute("symbol"))
        data.Symbol = GetXmlAttr(estimate, "symbol");
    if (!estimate.first_child()) {
        refuseUndefinedBytes();
        throw q7::Exception(QStringLiteral("Pusty kosztorys"));
    }
    data.Loading = true;
    try {
        TRmsCodeReader::Scope codes;
        TQ7NodeReading reading(data, true);
        ReadChildren(data, estimate);
        reading.Settle();
        refuseUndefinedBytes();
        AskAboutDamage(reading);
    } catch (const ENodeReadError& e) {
        data.Loading = false;
        refuseUndefinedBytes();
        // The node reader refuses chapters nested deeper than it takes, naming the path of
        // numbers down to them: the file names them by the line instead (a walk of its own, done
        // only then).
        if (e.message().startsWith(QStringLiteral("Zbyt głębokie zagnieżdżenie")))
            CheckXmlDepth(estimate, MaxElementDepth, text, fileName, "ELEMENT");
        throw;
    } catch (...) {
        data.Loading = false;
        refuseUndefinedBytes();
        throw;
    }
    data.Loading = false;
    if (data.Nodes->Root)
        data.Nodes->Root->AssignIds();
    data.SetModified(false);
}

void LoadEstimateFile(TQ7Data& data, const QString& fileName)
{
    TFQ7CXml& xml = FQ7CXml();
    try {
        // The reading bounds the nesting itself.
        xml.LoadFromFile(fileName, 0);
        ReadEstimateXml(data, xml.XMLDocument, xml.Text(), fileName);
    } catch (...) {
        xml.Detach();
        throw;
    }
    xml.Detach();
}

void LoadEstimateBytes(TQ7Data& data, const QByteArray& bytes)
{
    TFQ7CXml& xml = FQ7CXml();
    try {
        xml.LoadFromXml(bytes, QString(), 0);
        ReadEstimateXml(data, xml.XMLDocument, xml.Text());
    } catch (...) {
        xml.Detach();
        throw;
    }
    xml.Detach();
}
