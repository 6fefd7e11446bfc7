#!/usr/bin/env python3
"""Master tempo speed against Debian's time stretchers, on one 60 s stereo WAV made with sox.

Runs bench_keylock on the file (the deck transport alone, keylocked and plainly resampled at
+6 %, the file decoded beforehand), then `rubberband -T1.06` in real-time mode (-R) and in its
default mode, and `soundstretch -tempo=+6`, timing each peer by the CPU time (user + system) of
its process, best of --vezes runs; a plain sox copy shows how much of that is file input and
output. Prints seconds of output per CPU second and how many times faster we are.
Usage: tools/comparar_keylock.py [--vezes N] [--build PASTA]
"""
import argparse
import json
import os
import pathlib
import resource
import subprocess
import sys
import tempfile

RAIZ = pathlib.Path(__file__).resolve().parent.parent
SEGUNDOS = 60
RATE = 1.06


def cpu_de(comando):
    antes = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(comando, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    depois = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (depois.ru_utime - antes.ru_utime) + (depois.ru_stime - antes.ru_stime)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--vezes', type=int, default=3)
    ap.add_argument('--build', default=str(RAIZ / 'build' / 'bench'))
    a = ap.parse_args()

    subprocess.run([str(RAIZ / 'scripts' / 'deps'), 'comparar'], check=True)
    subprocess.run(['cmake', '-S', str(RAIZ), '-B', a.build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release',
                    '-DK7_TESTS=OFF', '-DK7_UI=OFF', '-DK7_BENCH=ON'], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', a.build, '--target', 'bench_keylock', '-j', os.environ.get('JOBS', '1')],
                   check=True, stdout=sys.stderr)

    with tempfile.TemporaryDirectory(prefix='k7dj-keylock-') as pasta:
        wav = os.path.join(pasta, 'faixa.wav')
        saida = os.path.join(pasta, 'saida.wav')
        # Chords with a beat-like tremolo over pink noise: tonal and noisy parts, as in music.
        subprocess.run(['sox', '-m',
                        '-v', '0.5', f'|sox -n -r 44100 -c 2 -p synth {SEGUNDOS} sawtooth 110 sawtooth 165 tremolo 2 90',
                        '-v', '0.2', f'|sox -n -r 44100 -c 2 -p synth {SEGUNDOS} pinknoise',
                        '-b', '16', wav], check=True)

        r = subprocess.run([os.path.join(a.build, 'bench', 'bench_keylock'), '--benchmark_format=json',
                            '--benchmark_repetitions=' + str(a.vezes), '--benchmark_report_aggregates_only=true'],
                           check=True, capture_output=True, text=True, env=dict(os.environ, K7_KEYLOCK_WAV=wav))
        nossos = {}
        for b in json.loads(r.stdout)['benchmarks']:
            # The median of the repetitions, or the only run.
            if b.get('aggregate_name', 'median') == 'median':
                nossos[b['run_name']] = b['x_tempo_real']

        saida_s = SEGUNDOS / RATE
        pares = [
            ('rubberband, real-time mode', ['rubberband', '-q', '-R', f'-T{RATE}']),
            ('rubberband, default mode', ['rubberband', '-q', f'-T{RATE}']),
            ('soundstretch', ['soundstretch', '@', '-tempo=+6']),
            # What reading and writing the files costs the peers, which bench_keylock leaves out.
            ('sox copy (file input and output only)', ['sox', '@']),
        ]
        linhas = []
        for nome, modelo in pares:
            # soundstretch takes its files before the options, rubberband after them.
            if '@' in modelo:
                i = modelo.index('@')
                comando = modelo[:i] + [wav, saida] + modelo[i + 1:]
                exibido = modelo[:i] + ['in.wav', 'out.wav'] + modelo[i + 1:]
            else:
                comando, exibido = modelo + [wav, saida], modelo + ['in.wav', 'out.wav']
            cpu = min(cpu_de(comando) for _ in range(a.vezes))
            linhas.append((nome, ' '.join(exibido), cpu, saida_s / cpu))

    k = nossos['keylock']
    print(f'{SEGUNDOS} s stereo, tempo ×{RATE}; seconds of output per CPU second (× real time)\n')
    print('| program | command | CPU s | × real time | keylock is × faster |')
    print('|---|---|---|---|---|')
    print(f'| K7 DJ keylock (WSOLA) | bench_keylock | {saida_s / k:.3f} | {k:.0f} | — |')
    print(f'| K7 DJ plain resampling | bench_keylock | {saida_s / nossos["resample"]:.3f} | {nossos["resample"]:.0f} | — |')
    for nome, comando, cpu, x in linhas:
        if comando.startswith('sox'):
            print(f'| {nome} | `{comando}` | {cpu:.3f} | — | — |')
        else:
            print(f'| {nome} | `{comando}` | {cpu:.3f} | {x:.0f} | {k / x:.1f} |')


if __name__ == '__main__':
    main()
