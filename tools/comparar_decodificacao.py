#!/usr/bin/env python3
"""The speed of `k7dj analisar` end to end (reading, decoding, analysis) against `soundstretch
FILE -bpm` on the same 600 s stereo 16-bit WAV, in alternating pairs, CPU time of each process;
and `k7dj analisar` over the analysis corpus (24 tracks of 60 s, one run for all of them).

tools/comparar_decodificacao.py [--pares N] [--k7dj PROGRAMA] [--comparar PROGRAMA]

Without --k7dj it builds k7dj and comparar_analise in Release (build/comparar), like
tools/comparar_analise. Prints a Markdown table: median and range of CPU seconds and of seconds of
audio per CPU second.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu(cmd):
    """CPU seconds (user + system) of one run of cmd, its output thrown away."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, uso = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("falhou: " + " ".join(cmd))
    return uso.ru_utime + uso.ru_stime


def resumo(xs):
    return "%.3f (%.3f a %.3f)" % (statistics.median(xs), min(xs), max(xs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pares", type=int, default=9)
    ap.add_argument("--k7dj")
    ap.add_argument("--comparar")
    a = ap.parse_args()
    if not a.k7dj:
        subprocess.run([os.path.join(RAIZ, "scripts/deps"), "comparar"], check=True)
        build = os.path.join(RAIZ, "build/comparar")
        subprocess.run(["cmake", "-S", RAIZ, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DK7_TESTS=OFF", "-DK7_UI=ON", "-DK7_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "k7dj", "comparar_analise", "-j2"], check=True,
                       stdout=sys.stderr)
        a.k7dj = os.path.join(build, "app/k7dj")
        a.comparar = os.path.join(build, "bench/comparar_analise")
    pasta = tempfile.mkdtemp(prefix="k7dj-decodificacao-")
    try:
        corpus = os.path.join(pasta, "corpus")
        os.makedirs(corpus)
        subprocess.run([a.comparar, "--so-gravar", "--pasta", corpus, "--segundos", "60"], check=True)
        wavs = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".wav"))
        # 600 s of music-like audio in stereo: ten corpus tracks one after the other, the second
        # channel a little quieter so the channels differ.
        longo = os.path.join(pasta, "seiscentos.wav")
        subprocess.run(["sox"] + wavs[:10] + ["-c", "2", longo, "remix", "1", "1v0.8"], check=True)

        nosso, peer = [], []
        for i in range(a.pares):
            # Alternating which goes first, so neither always finds the file in a warmer cache.
            par = [("k", [a.k7dj, "analisar", longo]), ("s", ["soundstretch", longo, "-bpm"])]
            if i % 2:
                par.reverse()
            for quem, cmd in par:
                (nosso if quem == "k" else peer).append(cpu(cmd))
        razoes = [s / k for k, s in zip(nosso, peer)]

        segundosCorpus = 60.0 * len(wavs)
        corpusCpu = [cpu([a.k7dj, "analisar"] + wavs) for _ in range(5)]

        print("| run | CPU s | s of audio per CPU s |")
        print("|---|---|---|")
        print("| `k7dj analisar`, 600 s stereo WAV | %s | %.0f |" % (resumo(nosso), 600 / statistics.median(nosso)))
        print("| `soundstretch FILE -bpm`, same file | %s | %.0f |" % (resumo(peer), 600 / statistics.median(peer)))
        print("| ratio soundstretch / k7dj, per pair | %s | |" % resumo(razoes))
        print("| `k7dj analisar`, corpus (%d x 60 s, one run) | %s | %.0f |"
              % (len(wavs), resumo(corpusCpu), segundosCorpus / statistics.median(corpusCpu)))
    finally:
        shutil.rmtree(pasta, ignore_errors=True)


if __name__ == "__main__":
    main()
