#!/usr/bin/env python3
"""The JVM's instruction set, written from its published description (one
entry per opcode), as a judge of the class-file library's opcode table.

Each opcode has its mnemonic, its operand fields in order (s1/u1, s2/u2, s4: a
signed or unsigned field of that many bytes), the operand-stack words it takes
and leaves (long and double count two; None where the operands decide: field
and method references, the dimensions of multianewarray) and the library's
category for it.

Command line:
  jvm_opcodes.py compare DUMP   DUMP has one line per opcode as the library's
                                table gives it: opcode name category total count
                                len1 len2 len3 pop push (V for "varies");
                                exit 0 when every line agrees
"""

import sys

# (mnemonic, operands, pops, pushes) for opcodes 0 to 201, in order.
W1, W2 = 1, 2  # stack words of a category 1 and a category 2 value
OPCODES = []


def op(name, operands=(), pops=0, pushes=0):
    OPCODES.append((name, tuple(operands), pops, pushes))


op("nop")
op("aconst_null", pushes=W1)
for v in ("m1", "0", "1", "2", "3", "4", "5"):
    op("iconst_" + v, pushes=W1)
op("lconst_0", pushes=W2)
op("lconst_1", pushes=W2)
for v in range(3):
    op("fconst_%d" % v, pushes=W1)
op("dconst_0", pushes=W2)
op("dconst_1", pushes=W2)
op("bipush", ["s1"], pushes=W1)
op("sipush", ["s2"], pushes=W1)
op("ldc", ["u1"], pushes=W1)
op("ldc_w", ["u2"], pushes=W1)
op("ldc2_w", ["u2"], pushes=W2)
TYPES = [("i", W1), ("l", W2), ("f", W1), ("d", W2), ("a", W1)]
for t, w in TYPES:
    op(t + "load", ["u1"], pushes=w)
for t, w in TYPES:
    for n in range(4):
        op("%sload_%d" % (t, n), pushes=w)
ARRAYS = [("ia", W1), ("la", W2), ("fa", W1), ("da", W2), ("aa", W1), ("ba", W1), ("ca", W1),
          ("sa", W1)]
for t, w in ARRAYS:
    op(t + "load", pops=2, pushes=w)  # arrayref, index
for t, w in TYPES:
    op(t + "store", ["u1"], pops=w)
for t, w in TYPES:
    for n in range(4):
        op("%sstore_%d" % (t, n), pops=w)
for t, w in ARRAYS:
    op(t + "store", pops=2 + w)  # arrayref, index, value
op("pop", pops=1)
op("pop2", pops=2)
op("dup", pops=1, pushes=2)
op("dup_x1", pops=2, pushes=3)
op("dup_x2", pops=3, pushes=4)
op("dup2", pops=2, pushes=4)
op("dup2_x1", pops=3, pushes=5)
op("dup2_x2", pops=4, pushes=6)
op("swap", pops=2, pushes=2)
NUMERIC = [("i", W1), ("l", W2), ("f", W1), ("d", W2)]
for name in ("add", "sub", "mul", "div", "rem"):
    for t, w in NUMERIC:
        op(t + name, pops=2 * w, pushes=w)
for t, w in NUMERIC:
    op(t + "neg", pops=w, pushes=w)
for name in ("shl", "shr", "ushr"):
    for t, w in NUMERIC[:2]:
        op(t + name, pops=w + 1, pushes=w)  # value, int shift distance
for name in ("and", "or", "xor"):
    for t, w in NUMERIC[:2]:
        op(t + name, pops=2 * w, pushes=w)
op("iinc", ["u1", "s1"])
WIDTH = {"i": W1, "l": W2, "f": W1, "d": W2, "b": W1, "c": W1, "s": W1}
for conv in ("i2l", "i2f", "i2d", "l2i", "l2f", "l2d", "f2i", "f2l", "f2d", "d2i", "d2l", "d2f",
             "i2b", "i2c", "i2s"):
    op(conv, pops=WIDTH[conv[0]], pushes=WIDTH[conv[2]])
op("lcmp", pops=4, pushes=1)
op("fcmpl", pops=2, pushes=1)
op("fcmpg", pops=2, pushes=1)
op("dcmpl", pops=4, pushes=1)
op("dcmpg", pops=4, pushes=1)
for cond in ("eq", "ne", "lt", "ge", "gt", "le"):
    op("if" + cond, ["s2"], pops=1)
for cond in ("eq", "ne", "lt", "ge", "gt", "le"):
    op("if_icmp" + cond, ["s2"], pops=2)
op("if_acmpeq", ["s2"], pops=2)
op("if_acmpne", ["s2"], pops=2)
op("goto", ["s2"])
op("jsr", ["s2"], pushes=1)  # the return address
op("ret", ["u1"])
op("tableswitch", ["switch"], pops=1)
op("lookupswitch", ["switch"], pops=1)
op("ireturn", pops=W1)
op("lreturn", pops=W2)
op("freturn", pops=W1)
op("dreturn", pops=W2)
op("areturn", pops=W1)
op("return")
for name in ("getstatic", "putstatic", "getfield", "putfield"):
    op(name, ["u2"], pops=None, pushes=None)
for name in ("invokevirtual", "invokespecial", "invokestatic"):
    op(name, ["u2"], pops=None, pushes=None)
op("invokeinterface", ["u2", "u1", "u1"], pops=None, pushes=None)  # index, count, 0
op("invokedynamic", ["u2", "u1", "u1"], pops=None, pushes=None)    # index, 0, 0
op("new", ["u2"], pushes=1)
op("newarray", ["u1"], pops=1, pushes=1)
op("anewarray", ["u2"], pops=1, pushes=1)
op("arraylength", pops=1, pushes=1)
op("athrow", pops=1)
op("checkcast", ["u2"], pops=1, pushes=1)
op("instanceof", ["u2"], pops=1, pushes=1)
op("monitorenter", pops=1)
op("monitorexit", pops=1)
op("wide")
op("multianewarray", ["u2", "u1"], pops=None, pushes=1)
op("ifnull", ["s2"], pops=1)
op("ifnonnull", ["s2"], pops=1)
op("goto_w", ["s4"])
op("jsr_w", ["s4"], pushes=1)
assert len(OPCODES) == 202, len(OPCODES)

# The library's categories, by mnemonic.
def category(name):
    if name == "nop":
        return "IT_NOP"
    if name == "wide":
        return "IT_WIDE"
    if name in ("iinc",) or name[1:] in ("add", "sub", "mul", "div", "rem", "neg", "shl", "shr",
                                          "ushr"):
        return "IT_ARITHMETIC"
    if name[1:] in ("and", "or", "xor"):
        return "IT_LOGICAL"
    if len(name) == 3 and name[1] == "2":
        return "IT_CONVERSION"
    if name in ("lcmp", "fcmpl", "fcmpg", "dcmpl", "dcmpg"):
        return "IT_COMPARISON"
    if name.startswith("if"):
        return "IT_CONDITIONAL"
    if name.startswith("goto"):
        return "IT_UNCONDITIONAL"
    if name.startswith("jsr"):
        return "IT_JSR"
    if name == "ret":
        return "IT_RET"
    if name.endswith("switch"):
        return "IT_SWITCH"
    if name.startswith("invoke"):
        return "IT_INVOKE"
    if name.endswith("return"):
        return "IT_RETURN"
    if name in ("getstatic", "putstatic", "getfield", "putfield"):
        return "IT_FIELD"
    if name == "new":
        return "IT_NEW"
    if name in ("newarray", "anewarray", "arraylength", "multianewarray"):
        return "IT_ARRAY"
    if name in ("checkcast", "instanceof"):
        return "IT_TYPE_CHECK"
    if name == "athrow":
        return "IT_THROW"
    if name.startswith("monitor"):
        return "IT_MONITOR"
    if "load" in name:
        return "IT_LOAD"
    if "store" in name:
        return "IT_STORE"
    if name in ("pop", "pop2", "swap") or name.startswith("dup"):
        return "IT_STACK"
    return "IT_CONSTANT"


SIZE = {"u1": 1, "s1": -1, "u2": 2, "s2": -2, "s4": -4}
CATEGORIES = ["IT_NOP", "IT_CONSTANT", "IT_WIDE", "IT_LOAD", "IT_STORE", "IT_STACK",
              "IT_ARITHMETIC", "IT_LOGICAL", "IT_CONVERSION", "IT_COMPARISON", "IT_CONDITIONAL",
              "IT_UNCONDITIONAL", "IT_JSR", "IT_RET", "IT_SWITCH", "IT_INVOKE", "IT_RETURN",
              "IT_FIELD", "IT_NEW", "IT_ARRAY", "IT_TYPE_CHECK", "IT_THROW", "IT_MONITOR",
              "IT_INVALID"]


def expected(opcode):
    """The row the library must have: name, category, total, count, three
    lengths, pops, pushes (None for varies)."""
    if opcode >= len(OPCODES):
        # Reserved and implementation-specific opcodes carry no operands.
        return (None, "IT_INVALID", 0, 0, 0, 0, 0, 0, 0)
    name, operands, pops, pushes = OPCODES[opcode]
    if operands == ("switch",):
        return (name, "IT_SWITCH", -1, -1, -1, 0, 0, pops, pushes)
    lengths = [SIZE[o] for o in operands] + [0] * (3 - len(operands))
    return (name, category(name), sum(abs(x) for x in lengths), len(operands),
            lengths[0], lengths[1], lengths[2], pops, pushes)


def compare(dump):
    problems = []
    seen = set()
    with open(dump) as f:
        for line in f:
            fields = line.split()
            opcode = int(fields[0])
            seen.add(opcode)
            name, cat = fields[1], CATEGORIES[int(fields[2])]
            nums = [int(x) for x in fields[3:8]]
            stack = [None if x == "V" else int(x) for x in fields[8:10]]
            got = (name, cat, *nums, *stack)
            want = expected(opcode)
            if want[0] is None:
                got = (None,) + got[1:]
            if got != want:
                problems.append("opcode %d: library %r, instruction set %r" % (opcode, got, want))
    if seen != set(range(256)):
        problems.append("opcodes missing from the dump: %s" % sorted(set(range(256)) - seen))
    for p in problems:
        print(p)
    print("%d opcodes compared, %d disagree" % (len(seen), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2]))
    sys.exit(__doc__)
