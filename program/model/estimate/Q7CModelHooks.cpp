/*
 * Holds the slots through which the rest of the program plugs price data, a lookup, a thread
 * factory and a calculation into the model, and routes calculation messages to a sink or a message
 * box. Each setter returns the previous value, so a caller can put it back afterwards.
 */
#include "Q7CModelHooks.h"

#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <q7/exception.h>
#include <q7/numtext.h>

namespace {

// The slots do not own what they point to: nothing here deletes it, so it must outlive its stay in
// the slot.
TQ7CPriceData* g_priceData = nullptr;
TQ7CRmsLookup* g_rmsLookup = nullptr;
TQ7CalcThreadFactory g_calcThreadFactory = nullptr;
TQ7Calculation* g_calculation = nullptr;

template <class T>
T Exchange(T& slot, T value)
{
    T previous = slot;
    slot = value;
    return previous;
}

}

TQ7CPriceData* ModelPriceData() { return g_priceData; }
TQ7CPriceData* SetModelPriceData(TQ7CPriceData* store) { return Exchange(g_priceData, store); }

TQ7CRmsLookup* ModelRmsLookup() { return g_rmsLookup; }
TQ7CRmsLookup* SetModelRmsLookup(TQ7CRmsLookup* lookup) { return Exchange(g_rmsLookup, lookup); }

TQ7CalcThreadFactory ModelCalcThreadFactory() { return g_calcThreadFactory; }
TQ7CalcThreadFactory SetModelCalcThreadFactory(TQ7CalcThreadFactory factory)
{
    return Exchange(g_calcThreadFactory, factory);
}

TQ7Calculation* ModelCalculation() { return g_calculation; }
TQ7Calculation* SetModelCalculation(TQ7Calculation* calculation) { return Exchange(g_calculation, calculation); }

// Unlike ModelCalculation, which may return null, this falls back to the built-in calculation.
TQ7Calculation& RequireCalculation()
{
    return g_calculation ? *g_calculation : BuiltinCalculation();
}

namespace {
// One sink per thread: setting it on one thread leaves messages from the others going to their own
// sink or to a box.
thread_local TQ7CalcMessageSink* t_calcSink = nullptr;
}

TQ7CalcMessageSink* SetCalcMessageSink(TQ7CalcMessageSink* sink)
{
    return Exchange(t_calcSink, sink);
}

TQ7CalcMessageSink* CalcMessageSink()
{
    return t_calcSink;
}

void CalcErrorBox(const QString& text)
{
    // The flag passed to the sink is true for an error and false for information.
    if (t_calcSink)
        t_calcSink->CalcMessage(true, text);
    else
        ErrorBox(text);
}

void CalcInfoBox(const QString& text)
{
    if (t_calcSink)
        t_calcSink->CalcMessage(false, text);
    else
        InfoBox(text);
}

bool SettingIsOne(const QString& caption)
{
    int v = 0;
    // Text that is no whole number counts as not set, and so does any number but 1, such as 2.
    return q7::tryStrToInt(ConfigValue(caption), v) && v == 1;
}
