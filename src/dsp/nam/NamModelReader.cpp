#include "dsp/nam/NamModelReader.h"

#include "dsp/nam/NamModelLoader.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace nam
{
namespace
{
using json = nlohmann::json;

// What the loader reads at a place of the file.
enum class Place
{
    Root,      // the file: an object of the top-level keys
    Metadata,  // "metadata": an object, of which "loudness" is read
    Config,    // "config": an object of the architectures' keys
    Layer,     // an entry of "layers": an object of an array's keys
    Layers,    // "layers": a list of Layer entries
    Dilations, // a "dilations" list of values
    Weights,   // the top-level "weights" list
    Value,     // a single value, read whole
    Unread     // nothing
};

bool OneOf (std::string_view key, std::initializer_list<std::string_view> keys)
{
    for (std::string_view k : keys)
        if (key == k)
            return true;
    return false;
}

Place KeyPlace (Place object, std::string_view key)
{
    switch (object)
    {
        case Place::Root:
            if (key == "config")
                return Place::Config;
            if (key == "metadata")
                return Place::Metadata;
            if (key == "weights")
                return Place::Weights;
            return OneOf (key, { "version", "architecture", "sample_rate" }) ? Place::Value : Place::Unread;
        case Place::Metadata:
            return key == "loudness" ? Place::Value : Place::Unread;
        case Place::Config:
            if (key == "layers")
                return Place::Layers;
            if (key == "dilations")
                return Place::Dilations;
            return OneOf (key, { "receptive_field", "bias", "channels", "batchnorm", "activation", "num_layers", "input_size",
                                 "hidden_size", "head", "head_scale" })
                       ? Place::Value
                       : Place::Unread;
        case Place::Layer:
            if (key == "dilations")
                return Place::Dilations;
            return OneOf (key, { "input_size", "condition_size", "head_size", "channels", "kernel_size", "activation", "gated",
                                 "head_bias" })
                       ? Place::Value
                       : Place::Unread;
        default:
            return Place::Unread;
    }
}

// A list longer than maxModelDimension is refused before any entry is read, so one entry past the
// limit tells as much as all of them.
Place EntryPlace (Place list, size_t index)
{
    if (index > (size_t) maxModelDimension)
        return Place::Unread;
    return list == Place::Layers ? Place::Layer : Place::Value;
}

bool IsObjectPlace (Place p) { return p == Place::Root || p == Place::Metadata || p == Place::Config || p == Place::Layer; }
bool IsListPlace (Place p) { return p == Place::Layers || p == Place::Dilations; }

// Builds the kept part of the document from the reader's events, as the reader's own document
// builder would (a repeated key keeps its last value), and lists the weights on the way.
class ModelTextBuilder
{
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    ModelTextBuilder (ModelText& out, size_t textBytes)
        : text (out), listRoom (std::min (maxModelWeights, textBytes / 2 + 1)) {}

    bool null() { return Single (nullptr, json::value_t::null, 0.0); }
    bool boolean (bool v) { return Single (v, json::value_t::boolean, 0.0); }
    bool number_integer (number_integer_t v) { return Single (v, json::value_t::number_integer, (double) v); }
    bool number_unsigned (number_unsigned_t v) { return Single (v, json::value_t::number_unsigned, (double) v); }
    bool number_float (number_float_t v, const string_t&) { return Single (v, json::value_t::number_float, v); }
    bool string (string_t& v) { return Single (std::move (v), json::value_t::string, 0.0); }
    bool binary (binary_t& v) { return Single (std::move (v), json::value_t::binary, 0.0); }
    bool start_object (std::size_t) { return Open (json::value_t::object); }
    bool start_array (std::size_t) { return Open (json::value_t::array); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key (string_t& k)
    {
        if (unreadDepth > 0)
            return true;
        Frame& object = open.back();
        pendingPlace = KeyPlace (object.place, k);
        pendingSlot = pendingPlace == Place::Unread ? nullptr : &(*object.node)[k];
        // A repeated "weights" key replaces the list read so far.
        if (object.place == Place::Root && k == "weights")
            text.weights.reset();
        return true;
    }

    template <class Exception>
    bool parse_error (std::size_t, const std::string&, const Exception& e)
    {
        throw e;
    }

private:
    struct Frame
    {
        json* node;
        Place place;
        size_t entries = 0;
    };

    bool InWeights() const { return ! open.empty() && open.back().place == Place::Weights; }

    // Where the next value goes and what is read there; no slot when nothing is.
    std::pair<Place, json*> Next()
    {
        if (open.empty())
            return { Place::Root, &text.file };
        Frame& parent = open.back();
        if (IsObjectPlace (parent.place))
            return { pendingPlace, pendingSlot };
        const Place p = EntryPlace (parent.place, parent.entries++);
        if (p == Place::Unread)
            return { p, nullptr };
        parent.node->push_back (nullptr);
        return { p, &parent.node->back() };
    }

    void Fault (json::value_t type)
    {
        if (! text.weights->firstFault)
            text.weights->firstFault = type;
    }

    template <typename V>
    bool Single (V&& v, json::value_t type, double number)
    {
        if (unreadDepth > 0)
            return true;
        if (InWeights())
        {
            ListedWeights& w = *text.weights;
            // The reader converts only numbers to floating point, booleans not.
            if (type != json::value_t::number_integer && type != json::value_t::number_unsigned && type != json::value_t::number_float)
                Fault (type);
            else if (w.count < maxModelWeights)
                w.values.push_back (WeightValue (number));
            ++w.count;
            return true;
        }
        if (json* slot = Next().second)
            *slot = json (std::forward<V> (v));
        return true;
    }

    bool Open (json::value_t type)
    {
        if (unreadDepth > 0)
        {
            ++unreadDepth;
            return true;
        }
        if (InWeights())
        {
            Fault (type);
            ++text.weights->count;
            unreadDepth = 1;
            return true;
        }
        const auto [place, slot] = Next();
        if (slot == nullptr)
        {
            unreadDepth = 1;
            return true;
        }
        *slot = json (type);
        if (place == Place::Weights && type == json::value_t::array)
        {
            // Every entry takes at least one character and a separator.
            text.weights.emplace().values.reserve (listRoom);
            open.push_back ({ nullptr, place });
        }
        else if (type == json::value_t::object ? IsObjectPlace (place) : IsListPlace (place))
            open.push_back ({ slot, place });
        else
            unreadDepth = 1; // only its type is read
        return true;
    }

    bool Close()
    {
        if (unreadDepth > 0)
            --unreadDepth;
        else
            open.pop_back();
        return true;
    }

    ModelText& text;
    const size_t listRoom;
    std::vector<Frame> open;
    size_t unreadDepth = 0;
    Place pendingPlace = Place::Unread;
    json* pendingSlot = nullptr;
};
} // namespace

float WeightValue (double d)
{
    if (std::fabs (d) > (double) std::numeric_limits<float>::max())
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float) d;
}

ListedWeights ListWeights (const json& list)
{
    if (! list.is_array())
        list.get<std::vector<float>>(); // the reader's type error
    ListedWeights w;
    w.count = list.size();
    if (w.count > maxModelWeights)
        return w;
    w.values.reserve (w.count);
    for (const json& entry : list)
    {
        if (! entry.is_number())
        {
            w.firstFault = entry.type();
            break;
        }
        w.values.push_back (WeightValue (entry.get<double>()));
    }
    return w;
}

ModelText ReadModelText (std::istream& stream, size_t textBytes)
{
    ModelText text;
    ModelTextBuilder builder (text, textBytes);
    json::sax_parse (stream, &builder, json::input_format_t::json, false);
    return text;
}
} // namespace nam
