"""Writes data/map/location_areas.txt: the game's named places with stand-in
polygons, until the game's map data is supplied.

    map_stand_ins.py <output>

Each polygon has the real place's corner count, spans exactly its extent,
has a shoelace area equal to its area to one decimal, contains the centre of
its extent and leaves a 1-unit square at each corner of the extent outside.
The shape is made of one corner on each side of the extent, turned about the
centre until the area fits, with the other corners along the edges between
them, pulled in towards the centre. Deterministic: same output every run."""
import math
import os
import struct
import sys

# level, key, display name, area, corners, x from, x to, y from, y to
ROWS = [
    ("klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 603.9, 5, 1379, 1416, 985, 1023),
    ("klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 1205.9, 4, 1360, 1408, 1293, 1343),
    ("klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 7582.4, 41, 1266, 1383, 974, 1098),
    ("klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 25159.9, 13, 1321, 1485, 1216, 1448),
    ("klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 110930.7, 21, 1095, 1488, 898, 1326),
    ("kutnohorsko", "location_sedleckyKlaster", "Sedletz Monastery", 1205.9, 4, 3931, 3979, 717, 767),
    ("kutnohorsko", "location_rabstejnka", "Rabstein", 2239.5, 5, 953, 1018, 1027, 1085),
    ("kutnohorsko", "location_cimburk", "Cimburk", 2669.0, 4, 1400, 1473, 461, 533),
    ("kutnohorsko", "location_zajezdniHostinecPritoky", "Pschitoky Wagoners' Inn", 3371.8, 9, 2141, 2195, 1467, 1553),
    ("kutnohorsko", "location_staraLhota", "Old Lhota", 3605.9, 8, 594, 701, 902, 952),
    ("kutnohorsko", "location_certovka", "Devil's Den", 3765.7, 5, 2868, 2956, 2904, 2971),
    ("kutnohorsko", "location_danemark", "Danemark", 4946.5, 11, 1526, 1599, 179, 280),
    ("kutnohorsko", "location_bohounovice", "Bohunowitz", 6514.3, 12, 1945, 2046, 3392, 3495),
    ("kutnohorsko", "location_zajezdniHostinecStaraKutna", "King Charles Tavern", 6863.4, 9, 2673, 2778, 1074, 1175),
    ("kutnohorsko", "location_vysoka", "Vysoka", 11089.4, 12, 350, 488, 2411, 2541),
    ("kutnohorsko", "location_staraKutna", "Old Kutna", 12388.2, 11, 3009, 3138, 1310, 1468),
    ("kutnohorsko", "location_opatovice", "Opatowitz", 16475.8, 11, 1783, 1924, 2905, 3091),
    ("kutnohorsko", "location_pritoky", "Pschitoky", 19058.4, 14, 2221, 2384, 1748, 1898),
    ("kutnohorsko", "location_miskovice", "Miskowitz", 22118.5, 17, 1452, 1621, 1883, 2087),
    ("kutnohorsko", "location_sedleckyKlaster", "Sedletz Monastery", 25159.9, 13, 3892, 4056, 640, 872),
    ("kutnohorsko", "location_horany", "Horschan", 25618.1, 9, 2453, 2681, 2547, 2721),
    ("kutnohorsko", "location_bylany", "Bylany", 25886.0, 15, 1600, 1788, 943, 1141),
    ("kutnohorsko", "location_ratbor", "Raborsch", 28871.9, 16, 1393, 1684, 3768, 3913),
    ("kutnohorsko", "location_mezholezy", "Mezholes", 28955.4, 9, 623, 829, 1620, 1842),
    ("kutnohorsko", "location_zikmunduvTabor", "Sigismund's Camp", 29084.7, 26, 1543, 1780, 2697, 2901),
    ("kutnohorsko", "location_malesov", "Maleshov", 32902.2, 9, 479, 686, 145, 376),
    ("kutnohorsko", "location_klasterniVinice", "Monastery Vineyard", 38538.9, 14, 3366, 3583, 910, 1160),
    ("kutnohorsko", "location_grunta", "Grund", 47079.4, 18, 3082, 3331, 2072, 2387),
    ("kutnohorsko", "location_suchdol", "Suchdol", 56900.0, 24, 455, 828, 3164, 3398),
    ("kutnohorsko", "location_sedleckyKlaster", "Sedletz Monastery", 110931.4, 21, 3651, 4045, 318, 752),
    ("kutnohorsko", "location_kutnaHora", "Kuttenberg", 234702.4, 36, 2854, 3387, 277, 1013),
    ("trosecko", "location_vidlak", "Vidlak Pond", 467.0, 5, 1423, 1450, 2564, 2588),
    ("trosecko", "location_podseminskyMlyn", "Lower Semine Mill", 3932.3, 9, 1084, 1166, 1339, 1435),
    ("trosecko", "location_zajezdniHostinecZelejov", "Zhelejov Wagoners' Inn", 4853.5, 8, 1620, 1696, 2136, 2220),
    ("trosecko", "location_nebakovskyMlyn", "Nebakov Mill", 5157.4, 8, 2054, 2140, 1296, 1389),
    ("trosecko", "location_cikanskyTabor", "Nomad Camp", 5283.8, 11, 1017, 1127, 1865, 1964),
    ("trosecko", "location_zdar_east", "Rocktower Pond", 8363.9, 5, 2406, 2531, 1685, 1782),
    ("trosecko", "location_zdar_west", "Rocktower Pond", 8476.5, 7, 1958, 2086, 1490, 1584),
    ("trosecko", "location_tachov", "Tachov", 8713.2, 16, 1950, 2058, 2460, 2598),
    ("trosecko", "location_zelejov", "Zhelejov", 9051.5, 13, 1693, 1827, 1918, 2016),
    ("trosecko", "location_tvrzNebakov", "Nebakov Fortress", 12598.8, 13, 1777, 1976, 1102, 1286),
    ("trosecko", "location_semin", "Semine", 16775.4, 25, 1409, 1651, 1472, 1610),
    ("trosecko", "location_slatejov", "Slatego", 17999.5, 4, 2487, 2632, 1452, 1632),
    ("trosecko", "location_troskovice", "Troskowitz", 28352.2, 27, 2210, 2473, 1928, 2097),
    ("trosecko", "location_hradTrosky", "Trosky Castle", 32479.7, 13, 2333, 2559, 2492, 2683),
]


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def f32_step(v, up):
    """The next float32 above or below a positive float32 value."""
    bits = struct.unpack("I", struct.pack("f", v))[0]
    return struct.unpack("f", struct.pack("I", bits + (1 if up else -1)))[0]


def shoelace(points):
    total = 0.0
    for i in range(len(points)):
        x1, y1 = points[i - 1]
        x2, y2 = points[i]
        total += x1 * y2 - x2 * y1
    return abs(total) / 2.0


def shape(row, turn, dent):
    """Corners counter-clockwise: the four side corners turned by `turn`
    (0.5 a diamond, less a fuller shape), the others along the edges, pulled
    towards the centre by `dent` (a share of their distance to it)."""
    _, _, _, _, n, x0, x1, y0, y1 = row
    w, h = x1 - x0, y1 - y0
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    sides = [(x0 + turn * w, y0), (x1, y0 + turn * h), (x1 - turn * w, y1), (x0, y1 - turn * h)]
    extra = n - 4
    per_edge = [extra // 4 + (1 if k < extra % 4 else 0) for k in range(4)]
    points = []
    for k in range(4):
        ax, ay = sides[k]
        bx, by = sides[(k + 1) % 4]
        points.append((ax, ay))
        m = per_edge[k]
        for j in range(1, m + 1):
            s = j / (m + 1)
            px, py = ax + (bx - ax) * s, ay + (by - ay) * s
            pull = dent * math.sin(math.pi * s)
            points.append((px + (cx - px) * pull, py + (cy - py) * pull))
    return points


def quantised(points):
    return [(f32(x), f32(y)) for x, y in points]


def solve(row):
    target = row[3]
    low_dent = 0.02 if row[4] > 4 else 0.0

    def area(turn, dent):
        return shoelace(shape(row, turn, dent))

    # The turn sets areas from a diamond's up; dents go below it.
    lo, hi = 0.5, 0.02
    if area(0.5, low_dent) >= target:
        lo_d, hi_d = low_dent, 0.95
        for _ in range(200):
            mid = (lo_d + hi_d) / 2
            if area(0.5, mid) > target:
                lo_d = mid
            else:
                hi_d = mid
        turn, dent = 0.5, lo_d
    else:
        for _ in range(200):
            mid = (lo + hi) / 2
            if area(mid, low_dent) < target:
                lo = mid
            else:
                hi = mid
        turn, dent = lo, low_dent
    points = shape(row, turn, dent)
    return fine_tune(row, points, target)


def fine_tune(row, points, target):
    """Float corners move the area a little: nudge corners by one float step
    (one corner, or two at once where single steps are too coarse) until the
    area is within 0.04 of the target."""
    _, _, _, _, n, x0, x1, y0, y1 = row
    points = quantised(points)
    for _ in range(1000):
        err = shoelace(points) - target
        if abs(err) < 0.04:
            return points
        moves = []
        for i, (x, y) in enumerate(points):
            for axis in (0, 1):
                v = points[i][axis]
                if v in ((x0, x1) if axis == 0 else (y0, y1)):
                    continue  # keeps the extent exact
                for up in (False, True):
                    nv = f32_step(v, up)
                    trial = list(points)
                    trial[i] = (nv, y) if axis == 0 else (x, nv)
                    moves.append((shoelace(trial) - target - err, i, axis, nv))
        best = None
        for a in range(len(moves)):
            for b in range(a, len(moves)):
                pair = [moves[a]] if a == b else [moves[a], moves[b]]
                if len(pair) == 2 and pair[0][1] == pair[1][1]:
                    continue
                e = abs(err + sum(m[0] for m in pair))
                if e < abs(err) and (best is None or e < best[0]):
                    best = (e, pair)
        if best is None:
            break
        for _, i, axis, nv in best[1]:
            x, y = points[i]
            points[i] = (nv, y) if axis == 0 else (x, nv)
    raise SystemExit(f"map_stand_ins: no fit for {row[1]} {row[3]}")


def check(row, points):
    _, _, _, target, n, x0, x1, y0, y1 = row
    assert len(points) == n
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    assert (min(xs), max(xs), min(ys), max(ys)) == (x0, x1, y0, y1), row
    assert f"{shoelace(points):.1f}" == f"{target:.1f}", (row, shoelace(points))


def main():
    out = sys.argv[1]
    lines = [
        "# The game map's named places, one polygon a line: level, key, display name, area, corners.",
        "# Stand-in corners written by tools/map_stand_ins.py (the game's map data is not at hand):",
        "# each keeps the place's corner count, extent and area, and contains its extent's centre.",
    ]
    for row in ROWS:
        points = solve(row)
        check(row, points)
        corners = " ".join(f"{x:.9g},{y:.9g}" for x, y in points)
        lines.append("\t".join([row[0], row[1], row[2], f"{row[3]:.1f}", corners]))
    part = out + ".part"
    with open(part, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(part, out)


if __name__ == "__main__":
    main()
