#!/usr/bin/python3
"""De-reverberate a batch of files on a Dask cluster: learn each take's room, then process it.

    dask_batch.py -o dry/ takes/*.wav                                # a LocalCluster on this machine
    dask_batch.py --scheduler tcp://studio1:8786 -o dry/ takes/*.wav  # workers on several machines

Every worker needs the calverin module on its Python path and must see the input and
output folders under the same names (a shared or synced folder). Each input goes to
OUTPUT_DIR/NAME.wav; a batch where two inputs would share an output, or an output would
overwrite an input, is refused before anything is processed, as calverin-render refuses
it. Prints one JSON object per input, in input order: a file that could not be read or
written has its "error" set and no output, and a damaged file (cut short in transfer) has
the renderer's "warning" set and the audio that is there processed; none is left out.
"""

import argparse
import json
import os
import sys
from pathlib import Path


def dereverberate_file(path, target, settings):
    """Reads one file as calverin-render does, learns its decay, processes it and writes a 32-bit float WAV."""
    import calverin
    import soundfile as sf

    result = {"input": str(path), "output": None, "decay": None, "learned": None, "warning": None, "error": None}
    target = Path(target)
    # Written under a temporary name and renamed when complete, so no partial file is left
    # under the output's name; the temporary file goes too when anything fails.
    partial = target.with_name("." + target.name + ".partial")
    try:
        audio, rate, damage = calverin.read(path)
        if damage is not None:
            result["warning"] = f"damaged: {damage}; rendered what is there"
        learned = calverin.learn(audio, rate)
        result["decay"], result["learned"] = learned.decay, learned.message
        dry = calverin.process(audio, rate, **{"decay": learned.decay, **settings})

        sf.write(partial, dry, rate, subtype="FLOAT", format="WAV")
        with open(partial, "rb") as written:
            os.fsync(written.fileno())
        os.replace(partial, target)
        result["output"] = str(target)
    except Exception as error:  # reported with its file, never lost
        result["error"] = f"{type(error).__name__}: {error}"
        partial.unlink(missing_ok=True)
    return result


def plan_outputs(files, output_dir):
    """OUTPUT_DIR/NAME.wav for each input; ValueError when two inputs would share an
    output or an output would overwrite an input, naming them as calverin-render does."""
    output_dir = Path(output_dir).resolve()
    inputs = [Path(f).resolve() for f in files]
    targets, taken = [], {}
    for name, path in zip(files, inputs):
        target = output_dir / (path.stem + ".wav")
        if target.resolve() in inputs:
            raise ValueError(f"output '{target}' would overwrite the input")
        if target in taken:
            raise ValueError(f"'{taken[target]}' and '{name}' would both be written to '{target}'")
        taken[target] = name
        targets.append(str(target))
    return targets


def run_batch(client, files, output_dir, settings=None):
    """Maps dereverberate_file over the files on the client's cluster; results in input order.
    Raises ValueError, before anything is processed, when outputs would collide."""
    targets = plan_outputs(files, output_dir)
    Path(output_dir).mkdir(parents=True, exist_ok=True)
    futures = client.map(dereverberate_file, files, targets, settings=settings or {}, pure=False)
    return client.gather(futures)


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("-o", "--output-dir", required=True)
    parser.add_argument("--scheduler", help="address of a running dask-scheduler; default: a LocalCluster")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes (default 2)")
    parser.add_argument("--reduction", type=float, help="Reduction in %% (default: the plug-in's)")
    options = parser.parse_args(arguments)

    from distributed import Client, LocalCluster

    settings = {} if options.reduction is None else {"reduction": options.reduction}
    files = [str(Path(f).resolve()) for f in options.files]
    output_dir = Path(options.output_dir).resolve()
    try:
        plan_outputs(files, output_dir)
    except ValueError as refusal:
        print(f"{parser.prog}: error: {refusal}", file=sys.stderr)
        return 1

    if options.scheduler:
        with Client(options.scheduler) as client:
            results = run_batch(client, files, output_dir, settings)
    else:
        # One thread per worker process: calverin releases the GIL, but a process per core
        # keeps each worker's memory its own.
        with LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            results = run_batch(client, files, output_dir, settings)

    json.dump(results, sys.stdout, indent=2)
    print()
    return 1 if any(r["error"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
