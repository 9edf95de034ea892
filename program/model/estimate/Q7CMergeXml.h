#pragma once
// Chapters, positions and inputs of another estimate read into this one, without the window:
// the merge of a whole estimate file ("Dołącz kosztorys") and the paste of a copied node. The
// window places the new nodes in its tree and holds the calculation thread off meanwhile.
#include <QString>

#include <cstdint>

namespace pugi { class xml_node; }
class TQ7Data;
class TQ7Node;

// Reads one ELEMENT as a new node of the estimate: appended to parent, or inserted before
// sibling when one is given. The new nodes get fresh ids (the text may carry ids of nodes
// already here). q7::Exception "Nieznany typ węzła <…>" for another type; a node that fails
// to read is taken out again. The caller holds the document's lock.
TQ7Node* ReadXmlNode(TQ7Data& data, TQ7Node* parent, TQ7Node* sibling, const pugi::xml_node& element);

// What the walk of a merged estimate hands on, in file order.
class TQ7MergeSink {
public:
    virtual ~TQ7MergeSink() = default;
    // An ELEMENT: to be inserted at the current node.
    virtual void InsertElement(const pugi::xml_node& element) = 0;
    // The TRMS element: its inputs join the cache.
    virtual void MergeInputs(const pugi::xml_node& element) = 0;
    // A part that is not merged and is said so ("Pominięto rusztowania").
    virtual void Skipped(const QString& text) = 0;
    // The merged estimate's description (TEKST).
    virtual void Description(const QString& text) = 0;
};

// Walks the one KOSZTORYS of a loaded document. q7::Exception "Dokument nie zawiera węzła o
// nazwie <KOSZTORYS>", "Dokument zawiera kilka węzłów o nazwie <KOSZTORYS>" or "Pusty
// kosztorys" before anything is handed on; the sink's own failures end the walk.
void MergeEstimateXml(const pugi::xml_node& document, TQ7MergeSink& sink);

// One code gives one input: an input that a merge or a paste adds to the cache joins the input
// the estimate already holds of the same kind, code, number, mark, local kind and row-priced
// flag. The estimate's own input and its price stay, as the merge of the cache keeps them; the
// rows that came with the added input move to it and take its price unless their own is fixed
// or follows the labour rate. A row-priced input stands for its own price and those of its
// rows: it joins one that stands for any of them, and one that no row uses goes when another
// of its code stays. Inputs added twice by the same merge join the first of them. Made before
// the merge, joined after it with the document's lock held.
class TQ7InputJoin {
public:
    explicit TQ7InputJoin(TQ7Data& data);
    // The number of added inputs that joined another.
    int Join();
    // The highest internal number the cache held when the merge began.
    int32_t Before() const { return m_before; }

private:
    TQ7Data& m_data;
    int32_t m_before = 0;
};
