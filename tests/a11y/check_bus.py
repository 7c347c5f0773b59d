#!/usr/bin/python3
"""The window through the accessibility bus alone: every control of the table with its role,
name, description, group and labels, none missing, none more, none like another; then a read
of ten holding registers from the virtual slave, by the bus's editable-text and action
interfaces only.

Usage: check_bus.py TABLE
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import bus_robot as bus  # noqa: E402

FIELDS = ("control", "role", "name", "description", "group", "labelled-by")


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#") and line.strip()]
    assert lines[0].split("\t") == list(FIELDS), "the table's heading is " + lines[0]
    for line in lines[1:]:
        cells = line.split("\t")
        assert len(cells) == len(FIELDS), "a row of %d cells: %r" % (len(cells), line)
        rows.append(dict(zip(FIELDS, cells)))
    return rows


def on_the_bus(app):
    """Each control as (role, name, description, group) and its labels, with the object."""
    frames = [child for child in app if child is not None]
    found = []
    for obj, parent in [(f, app) for f in frames] + [c for f in frames for c in bus.controls(f)]:
        group = parent.name if parent.getRoleName() == "panel" else ""
        key = (obj.getRoleName(), obj.name, obj.description, group)
        found.append((key, ";".join(bus.labelled_by(obj)), obj))
    return found


def compare(rows, found):
    faults = []
    for row in rows:
        key = (row["role"], row["name"], row["description"], row["group"])
        hits = [f for f in found if f[0] == key]
        if not hits:
            faults.append("%s: no %s named %r on the bus" % (row["control"], row["role"], row["name"]))
        elif len(hits) > 1:
            faults.append("%s: %d controls look alike: %r" % (row["control"], len(hits), key))
        elif hits[0][1] != row["labelled-by"]:
            faults.append("%s: labelled by %r, not %r" % (row["control"], hits[0][1], row["labelled-by"]))
    keys = {(r["role"], r["name"], r["description"], r["group"]) for r in rows}
    for key, _, _ in found:
        if key not in keys:
            faults.append("on the bus, not in the table: %r" % (key,))
    # A label names its control both ways: labelled-by here, label-for there.
    for key, _, obj in found:
        for rel in obj.getRelationSet():
            if rel.getRelationType() != bus.pyatspi.RELATION_LABELLED_BY:
                continue
            for i in range(rel.getNTargets()):
                label = rel.getTarget(i)
                if not any(target.name == obj.name for target in bus.label_for(label)):
                    faults.append("%r is labelled by %r, which is not a label for it" % (key, label.name))
    return faults


def read_ten_registers():
    group = "03H指令（读保持寄存器）"
    bus.set_text("03H 485地址", "1", group)
    bus.set_text("03H 寄存器地址", "0000", group)
    bus.set_text("03H 寄存器个数", "10", group)
    bus.press("打开串口")
    bus.wait_enabled("关闭串口")
    bus.press("读取", group)
    bus.wait_text("03H 寄存器值", "0000 0001 0002 0003 0004 0005 0006 0007 0008 0009 ")
    sent = bus.text_of(bus.find("text", "发送缓冲区"))
    if "01 03 00 00 00 0A C5 CD" not in sent:
        raise bus.BusError("the send log reads %r" % sent)
    # Closed as a user closes it, so the port's lock file goes with it.
    bus.press("关闭串口")
    bus.wait_enabled("打开串口")


def main(argv):
    rows = read_table(argv[1])
    faults = compare(rows, on_the_bus(bus.application()))
    for fault in faults:
        print("FAIL: " + fault, file=sys.stderr)
    if faults:
        return 1
    try:
        read_ten_registers()
    except bus.BusError as e:
        print("FAIL: driving the window through the bus: %s" % e, file=sys.stderr)
        return 1
    print("bus: %d controls as the table has them; ten registers read through the bus" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
