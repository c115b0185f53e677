/*
 * Sorts a text that names a host's resource into one of several forms and fills a ResourceSpec for
 * it. ParseResourceSpec tries the forms in a fixed order and returns at the first match: file
 * extensions, then prefixes, then a numbered name, and last the catalogue as the fallback. Where a
 * form needs settings, small helpers build them as the same kind of tree that the settings reader
 * gives. Problems are reported as text in the result.
 */
#include "settings/ResourceSpec.h"

#include "settings/TextConversion.h"

#include <charconv>
#include <cstring>

namespace strumvex
{
namespace
{
// Changes A to Z only, byte for byte, so the length stays the same. ParseResourceSpec relies on
// this when it uses a position found in the lowered text to cut the original.
std::string lowerCase (const std::string& text)
{
    std::string lower (text);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return lower;
}

// The suffix must be given in lower case, as only the text is lowered. The size test keeps the
// subtraction from wrapping.
bool endsWithIgnoringCase (const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && lowerCase (text.substr (text.size() - suffix.size())) == suffix;
}

bool startsWith (const std::string& text, const char* prefix)
{
    return text.rfind (prefix, 0) == 0;
}

std::unique_ptr<TextTreeNode> keyedNode (const std::string& key)
{
    return std::make_unique<TextTreeNode> (TextTreeNode::keyed, key);
}

// key : "text", as the settings reader gives it: the quoted word keeps its quotes.
std::unique_ptr<TextTreeNode> quotedValue (const std::string& key, const std::string& text)
{
    auto node = keyedNode (key);
    node->addChild (std::make_unique<TextTreeNode> (TextTreeNode::word, "\"" + text + "\""));
    return node;
}

std::shared_ptr<TextTreeNode> fileSettings (const std::string& path)
{
    auto root = std::make_shared<TextTreeNode>();
    root->addChild (quotedValue ("file", path));
    return root;
}

// "Name (a_b)": a and b decimal, both non-zero. False for anything else.
bool readNumberedBuiltIn (const std::string& text, std::string& name, std::string& identifier)
{
    // "Plate (3_7)" has its bracket at 6, so inner is "3_7", name becomes "Plate" without the
    // space, and identifier is "3_7".
    if (text.empty() || text.back() != ')')
        return false;
    const auto open = text.find ('(');
    if (open == std::string::npos)
        return false;
    const auto inner = text.substr (open + 1, text.size() - open - 2);
    // Leaves no room for signs, so neither number can be negative.
    if (inner.find_first_not_of ("0123456789_") != std::string::npos)
        return false;
    const auto underscore = inner.find ('_');
    int a = 0;
    // Stays 0 when there is no underscore, so "Plate (12)" fails the test for zero below.
    int64_t b = 0;
    const auto aText = inner.substr (0, underscore);
    // from_chars also reports an error for no digits and for a number too large for its type, so
    // both are refused.
    if (std::from_chars (aText.data(), aText.data() + aText.size(), a).ec != std::errc())
        return false;
    if (underscore != std::string::npos)
    {
        const auto bText = inner.substr (underscore + 1);
        // A second underscore ends the number, and the rest is ignored: "3_7_9" reads as 3 and 7.
        const auto end = bText.find ('_');
        const auto digits = bText.substr (0, end);
        if (std::from_chars (digits.data(), digits.data() + digits.size(), b).ec != std::errc())
            return false;
    }
    if (a == 0 || b == 0)
        return false;
    name = text.substr (0, open);
    if (! name.empty() && name.back() == ' ')
        name.pop_back();
    // Built from the numbers, not copied, so leading zeros vanish: "03_007" becomes "3_7".
    identifier = std::to_string (a) + "_" + std::to_string (b);
    return true;
}

} // namespace

ResourceSpec ParseResourceSpec (const std::string& text)
{
    ResourceSpec spec;

    // A sample bank may name one of its groups after the file: "Bank.sfz/Soft".
    const auto lower = lowerCase (text);
    spec.file = text;
    for (const char* extension : { ".exs", ".sfz" })
    {
        const auto at = lower.find (std::string (extension) + "/");
        if (at == std::string::npos)
            continue;
        // The extension comes back in lower case: "Bank.SFZ/Soft" gives the file "Bank.sfz" and
        // the group "Soft". The 5 below is the four-character extension plus the slash.
        spec.file = text.substr (0, at) + extension;
        auto group = keyedNode ("group");
        group->addChild (std::make_unique<TextTreeNode> (TextTreeNode::word, "\"" + text.substr (at + 5) + "\""));
        auto layer = keyedNode ("layer0");
        layer->addChild (std::move (group));
        spec.settings = std::make_shared<TextTreeNode>();
        spec.settings->addChild (std::move (layer));
        break;
    }
    const auto& file = spec.file;
    if (file.empty())
        return spec;

    // All three extensions share one format name. Without a group in the text, settings stays
    // null.
    if (endsWithIgnoringCase (file, ".opensampler") || endsWithIgnoringCase (file, ".sfz") || endsWithIgnoringCase (file, ".exs"))
    {
        spec.form = ResourceForm::sampleBank;
        spec.formatName = "SFZ";
        spec.fileOrIdentifier = file;
        spec.isInstrument = true;
        spec.path = file;
        return spec;
    }
    spec.settings.reset(); // only a sample bank takes the group
    if (endsWithIgnoringCase (file, ".stereo"))
    {
        spec.form = ResourceForm::stereo;
        spec.formatName = "DARA";
        spec.fileOrIdentifier = file;
        spec.path = file;
        return spec;
    }

    struct Prefixed
    {
        const char* prefix;
        ResourceForm form;
        const char* identifier;
    };
    // Prefixes are matched with their exact case, and after the extensions: "Reverb:Hall.sfz" has
    // already been taken as a sample bank.
    for (const auto& p : { Prefixed { "Backing:", ResourceForm::backingTrack, "Backing Track" },
                           Prefixed { "Reverb:", ResourceForm::reverb, "Reverb" },
                           Prefixed { "Cabinet:", ResourceForm::cabinet, "Cabinet" },
                           Prefixed { "Tuning:", ResourceForm::tuning, "Retuning" } })
    {
        if (! startsWith (text, p.prefix))
            continue;
        spec.form = p.form;
        spec.formatName = "Built-in";
        spec.fileOrIdentifier = p.identifier;
        spec.path = text.substr (std::strlen (p.prefix));
        spec.recordName = text;
        if (p.form == ResourceForm::backingTrack)
        {
            // juce::File expects an absolute path, so this test must come before the parent folder
            // is worked out. On failure, form and path are already filled in.
            if (! juce::File::isAbsolutePath (ToJuceString (spec.path)))
            {
                spec.failure = "Backing track loading with no file!";
                return spec;
            }
            spec.settings = fileSettings (spec.path);
            const auto parent = juce::File (ToJuceString (spec.path)).getParentDirectory();
            spec.settings->addChild (quotedValue ("folder", parent.getFullPathName().toStdString()));
        }
        else
        {
            spec.settings = fileSettings (spec.path);
        }
        return spec;
    }
    if (startsWith (text, "Lua:"))
    {
        spec.form = ResourceForm::script;
        spec.formatName = "Lua";
        spec.fileOrIdentifier = text.substr (4);
        spec.path = spec.fileOrIdentifier;
        spec.recordName = text;
        return spec;
    }

    std::string name, identifier;
    if (readNumberedBuiltIn (text, name, identifier))
    {
        spec.form = ResourceForm::numbered;
        spec.name = name;
        spec.formatName = "Built-in";
        spec.fileOrIdentifier = identifier;
        spec.recordName = name;
        return spec;
    }

    // Nothing above matched, so the whole text is the identifier. path is set only for text that
    // looks like one, which leaves it unset for plain names.
    spec.form = ResourceForm::catalogue;
    spec.fileOrIdentifier = text;
    if (LooksLikePath (text))
        spec.path = text;
    return spec;
}

bool LooksLikePath (const std::string& text)
{
    // Both kinds of slash count on every platform. The second test adds forms without a slash,
    // such as a leading "~" on macOS and Linux or a drive letter with a colon on Windows.
    return text.find_first_of ("/\\") != std::string::npos
           || juce::File::isAbsolutePath (ToJuceString (text));
}

std::string RefusedPathMessage (const std::string& path)
{
    return "A patch may only name files inside the data folder or the resource folders: " + path;
}
} // namespace strumvex
