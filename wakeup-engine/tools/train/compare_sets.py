"""Sets compared on one kept rendering's test split at equal false alarms:
every line's threshold set to T ("0:T", as the application's one score gates
every line), T swept; per set and target, the lowest T within it, by band.

    compare_sets.py --work DIR --run BUILD/platform/zsr/wkx-run [--from 1800 --to 2750 --step 50]
                    [--targets 0,1,3,10] --out FILE NAME=BUNDLE ...

The split's audio paths are as the training wrote them: run it from the
folder the training ran in.
"""
import argparse
import os
import pickle
from concurrent.futures import ThreadPoolExecutor

import make_wake_res as M

TARGETS = "0,1,3,10"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--run", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--from", dest="lo", type=int, default=1800)
    ap.add_argument("--to", dest="hi", type=int, default=2750)
    ap.add_argument("--step", type=int, default=50)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--targets", default=TARGETS, help="false alarms an hour, comma-separated")
    ap.add_argument("sets", nargs="+")
    args = ap.parse_args()
    sets = [a.split("=", 1) for a in args.sets]
    with open(os.path.join(args.work, "rendered.pkl"), "rb") as f:
        _, data = pickle.load(f)
    test = data["test"]
    hours = sum(u["seconds"] for u in test if u["item"]["kind"] == "neg") / 3600.0
    ts = list(range(args.lo, args.hi + 1, args.step))

    def one(job):
        name, bundle, t = job
        return (name, t), M.run_engine(args.run, bundle, test, "0:%d" % t)

    with ThreadPoolExecutor(args.jobs) as ex:
        res = dict(ex.map(one, [(n, b, t) for n, b in sets for t in ts]))

    def alarms(runs):
        return sum(len(r["scores"]) for u, r in zip(test, runs) if u["item"]["kind"] == "neg") / hours

    def share(runs, sel):
        ok = [M.woken(u, r) for u, r in zip(test, runs) if u["item"]["kind"] == "pos" and sel(u)]
        return 100.0 * sum(ok) / len(ok) if ok else 0.0

    out = ["test split: %d positives, %.2f h of negatives" % (sum(u["item"]["kind"] == "pos" for u in test), hours)]
    for name, _ in sets:
        out.append("set %s: T, false alarms an hour, clean, 10 dB" % name)
        for t in ts:
            runs = res[(name, t)]
            out.append("  %d %6.2f %5.1f %% %5.1f %%" % (t, alarms(runs), share(runs, lambda u: u["item"]["snr"] is None),
                                                       share(runs, lambda u: u["item"]["snr"] == 10)))
    for target in [float(x) for x in args.targets.split(",")]:
        out += ["", "at most %.1f false alarms an hour (the lowest T within it):" % target]
        for name, _ in sets:
            pick = next((t for t in ts if alarms(res[(name, t)]) <= target), None)
            if pick is None:
                out.append("set %s: none" % name)
                continue
            out.append("set %s: T %d, %.2f an hour" % (name, pick, alarms(res[(name, pick)])))
            out += ["  " + l for l in M.figure_lines("test", test, res[(name, pick)], by_band=True)]
            # the near misses' names, since the false alarms left are mostly theirs
            by = {}
            for u, r in zip(test, res[(name, pick)]):
                if u["item"]["kind"] == "neg" and r["scores"]:
                    for n in [p[1] for p in u["item"]["parts"] if p[0] == "near"] or ["no name"]:
                        by[n] = by.get(n, 0) + len(r["scores"])
            out.append("  false alarms by the names after 你好 in the negative: " +
                       (", ".join("%s %d" % kv for kv in sorted(by.items())) or "none"))
    with open(args.out, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
