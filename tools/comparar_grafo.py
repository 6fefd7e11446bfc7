#!/usr/bin/env python3
"""The booth graph against Chromium's Web Audio, measured in alternating pairs on one run.

Each pair runs bench_grafo (our graph rendered offline on one core, idle and with every effect
open, and the 99.9th percentile of a quantum's time) and then the same graph in headless
Chromium's OfflineAudioContext (tools/webaudio/gerar.py --bancada, median of 3 renders of 20 s).
Alternating the two spreads whatever else the machine does over both sides. Prints the ratio
for each pair and the median and range over the pairs.

Usage: tools/comparar_grafo.py [--pares N] [--build PASTA]
Needs Debian's chromium (scripts/deps referencia).
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys

RAIZ = pathlib.Path(__file__).resolve().parent.parent


def nosso(build):
    r = subprocess.run([os.path.join(build, 'bench', 'bench_grafo'), '--benchmark_format=json',
                        '--benchmark_min_time=2'], capture_output=True, text=True, check=True)
    dados = json.loads(r.stdout)
    vezes, p999 = {}, None
    for b in dados['benchmarks']:
        if b['name'].startswith('mesa/aberto:'):
            vezes['aberto' if 'aberto:1' in b['name'] else 'ocioso'] = b['vezes_tempo_real']
        elif b['name'].startswith('piorQuantum'):
            p999 = b['p999_us']
    return vezes, p999


def chromium():
    r = subprocess.run([sys.executable, str(RAIZ / 'tools' / 'webaudio' / 'gerar.py'), '--bancada'],
                       capture_output=True, text=True, check=True)
    texto = r.stdout
    dados = json.loads(texto[texto.index('{'):])
    return {k: dados[k]['vezesTempoReal'] for k in ('ocioso', 'aberto')}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--pares', type=int, default=6)
    ap.add_argument('--build', default=str(RAIZ / 'build' / 'bench'))
    a = ap.parse_args()
    subprocess.run([str(RAIZ / 'scripts' / 'deps'), 'referencia'], check=True)
    subprocess.run(['cmake', '-S', str(RAIZ), '-B', a.build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release',
                    '-DK7_TESTS=OFF', '-DK7_UI=OFF', '-DK7_BENCH=ON'], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', a.build, '--target', 'bench_grafo', '-j', os.environ.get('JOBS', '2')],
                   check=True)
    razoes = {'ocioso': [], 'aberto': []}
    p999s = []
    for i in range(a.pares):
        n, p999 = nosso(a.build)
        c = chromium()
        p999s.append(p999)
        linha = [f'par {i + 1}:']
        for k in razoes:
            razoes[k].append(n[k] / c[k])
            linha.append(f'{k} {n[k]:.0f}x / {c[k]:.1f}x = {n[k] / c[k]:.2f}')
        linha.append(f'p99.9 {p999:.0f} us')
        print('  '.join(linha), flush=True)
    for k, v in razoes.items():
        print(f'{k}: mediana {statistics.median(v):.2f}x, de {min(v):.2f}x a {max(v):.2f}x')
    print(f'p99.9 de um quantum: mediana {statistics.median(p999s):.0f} us, de {min(p999s):.0f} a {max(p999s):.0f} us')


if __name__ == '__main__':
    main()
