#!/usr/bin/env python3
"""Peak memory of the long commands: `k7dj pendrive` exporting 200 files of 12 MB (stereo 16-bit
WAV, about 68 s each; hard links of one file, so the sources cost no disk) to a folder standing
for the stick, and `k7dj analisar` of a 3-hour WAV. Peak resident memory from wait4, wall and
CPU time; the stick is read back to check it holds the 200 tracks.

tools/medir_memoria.py [--k7dj PROGRAMA] [--sem-tres-horas]

Without --k7dj it builds k7dj in Release (build/comparar). Needs about 2.5 GB of free disk for
the stick (and 1.9 GB more for the 3-hour file) under the system's temporary folder.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def medir(cmd):
    t = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    saida = p.stdout.read()
    _, status, uso = os.wait4(p.pid, 0)
    return {"status": os.waitstatus_to_exitcode(status), "picoMB": uso.ru_maxrss / 1024.0,
            "cpu": uso.ru_utime + uso.ru_stime, "parede": time.monotonic() - t, "saida": saida.decode()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--k7dj")
    ap.add_argument("--sem-tres-horas", action="store_true")
    a = ap.parse_args()
    if not a.k7dj:
        build = os.path.join(RAIZ, "build/comparar")
        subprocess.run(["cmake", "-S", RAIZ, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DK7_TESTS=OFF", "-DK7_UI=ON", "-DK7_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "k7dj", "-j2"], check=True, stdout=sys.stderr)
        a.k7dj = os.path.join(build, "app/k7dj")
    pasta = tempfile.mkdtemp(prefix="k7dj-memoria-")
    try:
        fonte = os.path.join(pasta, "fonte.wav")
        # 12 MB of stereo 16-bit audio with a beat, so the analysis has work to do.
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", fonte, "synth", "68", "pinknoise",
                        "synth", "68", "sine", "mix", "60", "tremolo", "2", "90"], check=True)
        arquivos = []
        for i in range(200):
            p = os.path.join(pasta, "Artist - Song %03d.wav" % i)
            os.link(fonte, p)
            arquivos.append(p)
        stick = os.path.join(pasta, "stick")
        os.makedirs(stick)
        r = medir([a.k7dj, "pendrive", stick] + arquivos)
        resumo = json.loads(r["saida"]) if r["status"] == 0 else {}
        mb = os.path.getsize(fonte) / 1e6
        print("| `k7dj pendrive`, 200 files of %.1f MB (%.0f MB of audio) | peak %.0f MB | %.1f s wall, %.1f s CPU "
              "| %s tracks read back, status %d |" % (mb, 200 * mb, r["picoMB"], r["parede"], r["cpu"],
                                                      resumo.get("faixas"), r["status"]))
        shutil.rmtree(stick, ignore_errors=True)
        for p in arquivos + [fonte]:
            os.remove(p)
        if not a.sem_tres_horas:
            longo = os.path.join(pasta, "tres-horas.wav")
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", longo, "trim", "0", "3:00:00"],
                           check=True)
            r = medir([a.k7dj, "analisar", longo])
            print("| `k7dj analisar`, 3-hour silent stereo WAV (%.2f GB) | peak %.0f MB | %.1f s wall, %.1f s CPU "
                  "| status %d |" % (os.path.getsize(longo) / 1e9, r["picoMB"], r["parede"], r["cpu"], r["status"]))
    finally:
        shutil.rmtree(pasta, ignore_errors=True)


if __name__ == "__main__":
    main()
