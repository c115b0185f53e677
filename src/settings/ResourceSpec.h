#pragma once
// Resource specs: the texts that name what goes into a host slot. Besides plug-in and module
// names they hold file paths with a prefix ("Backing:", "Reverb:", "Cabinet:", "Tuning:", "Lua:")
// or a suffix (sample banks, ".stereo" files) and numbered built-ins ("Delay (12_34)"). This reads a
// spec into the processor description it asks for and the settings the processor starts from; the
// slot loader of the engine side looks up catalogue entries and installs the processor.
//
// Settings given to a processor are built as a tree, never pasted into settings text, so a path
// holding a double quote stays a path.
#include "settings/TextTreeNode.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
enum class ResourceForm
{
    empty,        // nothing to load: the slot is cleared
    sampleBank,   // ".opensampler", ".sfz", ".exs", optionally with a group after ".sfz/" or ".exs/"
    stereo,       // ".stereo"
    backingTrack, // "Backing:" + absolute path
    reverb,       // "Reverb:" + path
    cabinet,      // "Cabinet:" + path
    tuning,       // "Tuning:" + path
    script,       // "Lua:" + path
    numbered,     // "Name (a_b)" with a and b non-zero
    catalogue     // anything else: looked up in the plug-in lists, else taken as an identifier
};

struct ResourceSpec
{
    ResourceForm form = ResourceForm::empty;
    // The text, or its part before a sample bank's group: what the catalogue lookups compare.
    std::string file;
    // The description the form asks for (the catalogue form fills it from the list it finds).
    std::string name;
    std::string formatName;
    std::string fileOrIdentifier;
    bool isInstrument = false;
    // Settings the processor starts from instead of the caller's; null to keep the caller's.
    std::shared_ptr<TextTreeNode> settings;
    // The slot's loaded name after a successful load; empty to take the processor's own name.
    std::string recordName;
    // The path that the resource spec names, for the checks of paths from patch files; empty when none.
    std::string path;
    // Set when the resource spec cannot be loaded at all (a backing track without an absolute path).
    std::string failure;
};

// Reads the text (compared as the loader does: prefixes case-sensitive, extensions ignoring case).
// The catalogue lookups of add-on modules and skins come between the stereo form and the prefixed
// forms; the caller runs them for every form after stereo.
ResourceSpec ParseResourceSpec (const std::string& text);

// True for a text that names a file rather than a plug-in: absolute, or holding "/" or "\".
bool LooksLikePath (const std::string& text);
// The message for a path from a patch that lies outside the data folder and the resource folders.
std::string RefusedPathMessage (const std::string& path);
} // namespace strumvex
