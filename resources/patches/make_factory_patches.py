#!/usr/bin/env python3
"""Writes FactoryPatches.zip: the factory patches that the first start unpacks into the patches folder.

Each ".patch" entry is a patch archive: one zstd frame holding int32 704, int32 514 and the root node
(entry count, then per entry in ascending name order: int32 1111, the name and a NUL, int32 data
length, the data and the entry's own node), integers little-endian. A patch archive holds the patch
text "<name>.patch" and the empty folder "<name>" for the modules' own files. The ZIP keeps every
entry but the last stored without compression, with fixed dates so the file is the same on every run.

Needs the zstd command. Run it here: python3 make_factory_patches.py
"""
import os
import struct
import subprocess
import tempfile
import zipfile

# (category, name, tempo, [(slot, module)]): the tracker in host 1, chain A from host 5, chain B from
# host 12, the mixer in host 26 and the reverb in host 31, as a saved patch lists them.
PATCHES = [
    ("Guitars", "Clarinety Guitar", 96, [(5, "Chain"), (6, "Legato"), (7, "Test Synth"), (8, "Chorus")]),
    ("Guitars", "Edgy Guitar Solo", 120, [(5, "Chain"), (6, "Overdrive"), (7, "Delay")]),
    ("Guitars", "Edgy Guitar", 120, [(5, "Chain"), (6, "Overdrive"), (7, "Flanger")]),
    ("Guitars", "Fluty Guitar", 90, [(5, "Chain"), (6, "Vibrato"), (7, "Test Synth"), (8, "Delay")]),
    ("Guitars", "Reedy Guitar", 100, [(5, "Chain"), (6, "Legato"), (7, "Test Synth")]),
    ("Guitars", "Sustain Guitar", 80, [(5, "Chain"), (6, "Sustainer"), (7, "Test Synth"), (12, "Chain"), (13, "Chorus")]),
    ("Guitars", "Thunder Pad 1", 70, [(5, "Chain"), (6, "Freeze"), (7, "Test Synth"), (8, "Chorus")]),
    ("Guitars", "Thunder Pad 2", 70, [(5, "Chain"), (6, "Sustainer"), (7, "Test Synth"), (8, "Flanger"), (9, "Delay")]),
    ("Keys", "Acoustic Piano", 100, [(5, "Chain"), (6, "mda Piano")]),
    ("Keys", "Groovy Organ", 110, [(5, "Chain"), (6, "Sustainer"), (7, "Test Synth"), (8, "Chorus")]),
    ("Keys", "Rhodee", 95, [(5, "Chain"), (6, "mda ePiano"), (7, "Chorus")]),
    ("Synths", "Strum Ill Sing for You", 84, [(5, "Chain"), (6, "Arpeggiator"), (7, "Test Synth"), (8, "Delay")]),
    ("Synths", "Synth Backing", 118, [(5, "Chain"), (6, "Chord Shifter"), (7, "Test Synth"), (12, "Chain"), (13, "mda ePiano")]),
    ("Synths", "The Elephant Told You", 76, [(5, "Chain"), (6, "Whammy"), (7, "Test Synth"), (8, "Flanger"), (9, "Delay")]),
]


def bare(name):
    """Names of letters, digits and inner blanks are written as they are; others in quotes."""
    plain = name and name[0].isalnum() and name[-1] != " " and all(c.isalnum() or c == " " for c in name)
    return name if plain and name.isascii() else '"' + name + '"'


def host_block(slot, name, state=""):
    return f"   host {slot} : {bare(name)}\n   {{\n{state}   }}\n"


def patch_text(name, tempo, hosts):
    text = f"{bare(name)} : Patch\n{{\n"
    text += host_block(34, "Patch Settings", f"      BPM : {tempo}\n")
    text += host_block(1, "Strumvex 3")
    for slot, module in hosts:
        text += host_block(slot, module)
    text += host_block(26, "Mixer")
    text += host_block(31, "Reverb")
    return text + "}\n"


def node(entries):
    out = struct.pack("<i", len(entries))
    for name in sorted(entries, key=lambda n: n.encode()):
        data, children = entries[name]
        out += struct.pack("<i", 1111) + name.encode() + b"\0" + struct.pack("<i", len(data)) + data + node(children)
    return out


def patch_archive(name, tempo, hosts):
    image = struct.pack("<ii", 704, 514) + node({
        name + ".patch": (patch_text(name, tempo, hosts).encode(), {}),
        name: (b"", {}),
    })
    # Compressed from a file, so the frame records the content size (readers rely on it).
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "image")
        with open(source, "wb") as f:
            f.write(image)
        return subprocess.run(["zstd", "-19", "-q", "-c", source], stdout=subprocess.PIPE, check=True).stdout


def main():
    stamp = (2026, 1, 1, 0, 0, 0)
    with zipfile.ZipFile("FactoryPatches.zip", "w") as archive:
        category = None
        for index, (folder, name, tempo, hosts) in enumerate(PATCHES):
            if folder != category:
                category = folder
                info = zipfile.ZipInfo(f"Factory/{folder}/", stamp)
                info.external_attr = 0o40755 << 16
                archive.writestr(info, b"")
            info = zipfile.ZipInfo(f"Factory/{folder}/{name}.patch", stamp)
            info.external_attr = 0o100644 << 16
            last = index == len(PATCHES) - 1
            info.compress_type = zipfile.ZIP_DEFLATED if last else zipfile.ZIP_STORED
            archive.writestr(info, patch_archive(name, tempo, hosts))


if __name__ == "__main__":
    main()
