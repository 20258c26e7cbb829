"""Prints the element tree of each XML file named on the command line, as read by
Python's xml.etree.ElementTree, in the form the launcher's XML tests print their
own reader's tree:

    == <path>
    <depth> <name> <attribute>=<value in hex> ...     (one line per element, pre-order)

attributes sorted by name; "ERROR <reason>" in place of the lines when the file
is not well-formed."""

import sys
import xml.etree.ElementTree as ET


def dump(element, depth, out):
    attributes = " ".join(
        "%s=%s" % (name, element.attrib[name].encode("utf-8").hex())
        for name in sorted(element.attrib))
    out.append(("%d %s %s" % (depth, element.tag, attributes)).rstrip())
    for child in element:
        dump(child, depth + 1, out)


for path in sys.argv[1:]:
    print("== " + path)
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        print("ERROR %s" % error)
        continue
    lines = []
    dump(root, 0, lines)
    print("\n".join(lines))
