#!/usr/bin/env python3
"""Renders the scenarios of cenarios.js in the reference browser (Debian's chromium, headless,
OfflineAudioContext) and writes one fixture per scenario to tests/audio/webaudio/.
With --bancada, times the booth graph of mesa.js instead (the browser side of bench_grafo); with
--bancada-djm, the whole DJM panel graph of djm.js (the browser side of bench_djm): seconds of
audio per second and microseconds per 128-frame quantum, by the CPU time of the offline render
thread, by the CPU time of the whole browser (the convolvers' helper threads too) and by wall
time, each the median of 3 renders of 20 s.

Talks to the browser over --remote-debugging-pipe (DevTools protocol, null-terminated JSON on
file descriptors 3 and 4). Usage: tools/webaudio/gerar.py [--bancada | --bancada-djm [--constantes] [--segundos S]] [--chromium PATH]
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

AQUI = pathlib.Path(__file__).resolve().parent
DESTINO = AQUI.parent.parent / 'tests' / 'audio' / 'webaudio'
LIMITE_S = 300
QUANTUM = 128


class Pipe:
    def __init__(self, escrita, leitura):
        self.escrita, self.leitura, self.buffer, self.id = escrita, leitura, b'', 0

    def enviar(self, metodo, params=None, sessao=None):
        self.id += 1
        m = {'id': self.id, 'method': metodo, 'params': params or {}}
        if sessao:
            m['sessionId'] = sessao
        os.write(self.escrita, json.dumps(m).encode() + b'\0')
        while True:
            r = self.ler()
            if r.get('id') == self.id:
                if 'error' in r:
                    raise RuntimeError(f'{metodo}: {r["error"]}')
                return r.get('result', {})

    def ler(self):
        while b'\0' not in self.buffer:
            pedaco = os.read(self.leitura, 1 << 20)
            if not pedaco:
                raise RuntimeError('o navegador fechou o canal')
            self.buffer += pedaco
        msg, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(msg)


def cpu_da_arvore(raiz):
    """CPU seconds (user + system) of a process and its descendants, from /proc: per process
    (including its threads that have ended) and per live thread, keyed (pid, tid, name)."""
    relogio = os.sysconf('SC_CLK_TCK')
    pais, processos = {}, {}
    for d in os.listdir('/proc'):
        if not d.isdigit():
            continue
        try:
            campos = open(f'/proc/{d}/stat').read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        pais[int(d)] = int(campos[1])
        processos[int(d)] = (int(campos[11]) + int(campos[12])) / relogio
    vivos, fila = set(), [raiz]
    while fila:
        p = fila.pop()
        vivos.add(p)
        fila += [f for f, pai in pais.items() if pai == p and f not in vivos]
    threads = {}
    for p in vivos:
        try:
            tids = os.listdir(f'/proc/{p}/task')
        except OSError:
            continue
        for t in tids:
            try:
                texto = open(f'/proc/{p}/task/{t}/stat').read()
            except OSError:
                continue
            nome = texto[texto.index('(') + 1:texto.rindex(')')]
            campos = texto.rsplit(')', 1)[1].split()
            threads[(p, int(t), nome)] = (int(campos[11]) + int(campos[12])) / relogio
    return {p: processos.get(p, 0) for p in vivos}, threads


def bancada_djm(pipe, sessao, proc, segundos, constantes):
    medidas = []
    for _ in range(3):
        proc0, threads0 = cpu_da_arvore(proc.pid)
        # The render thread may end with the render, taking its counters along: watch the
        # threads while the render runs and keep the last value each one showed.
        vistos, fim = dict(threads0), threading.Event()

        def vigiar():
            while not fim.wait(0.05):
                vistos.update(cpu_da_arvore(proc.pid)[1])

        vigia = threading.Thread(target=vigiar)
        vigia.start()
        try:
            r = pipe.enviar('Runtime.evaluate', {'expression': f'medirDJM({segundos}, {str(constantes).lower()})', 'awaitPromise': True,
                                                 'returnByValue': True}, sessao)
        finally:
            fim.set()
            vigia.join()
        proc1, threads1 = cpu_da_arvore(proc.pid)
        vistos.update(threads1)
        if 'exceptionDetails' in r:
            raise RuntimeError(json.dumps(r['exceptionDetails']))
        m = r['result']['value']
        m['cpu'] = sum(v - proc0.get(p, 0) for p, v in proc1.items())
        # The offline render runs on one thread: the one that worked most.
        m['cpuRender'], m['threadRender'] = max((v - threads0.get(k, 0), k[2]) for k, v in vistos.items())
        medidas.append(m)
    quanta = segundos * 44100 / QUANTUM
    r = {'nos': medidas[0]['nos'], 'picoMaster': medidas[0]['picoMaster'], 'picoFone': medidas[0]['picoFone'],
         'segundos': segundos, 'threadRender': [m['threadRender'] for m in medidas]}
    # Medians of three: CPU time of the render thread, of the whole browser, and wall time.
    for nome, chave in (('Render', 'cpuRender'), ('Cpu', 'cpu'), ('Parede', 'segundos')):
        valores = [m[chave] for m in medidas]
        mediana = sorted(valores)[1]
        r['tempos' + nome] = [round(v, 3) for v in valores]
        r['vezesTempoReal' + nome] = round(segundos / mediana, 2)
        r['usPorQuantum' + nome] = round(mediana / quanta * 1e6, 1)
    return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--chromium', default='/usr/bin/chromium')
    ap.add_argument('--bancada', action='store_true')
    ap.add_argument('--bancada-djm', action='store_true')
    ap.add_argument('--segundos', type=float, default=20, help='length of each --bancada-djm render')
    ap.add_argument('--constantes', action='store_true', help='--bancada-djm with the state set as plain values')
    args = ap.parse_args()
    if args.bancada_djm:
        pagina_url = (AQUI / 'djm.html').as_uri()
    elif args.bancada:
        pagina_url = (AQUI / 'mesa.html').as_uri() + '?bancada'
    else:
        pagina_url = (AQUI / 'pagina.html').as_uri()
    para_nav, de_nos = os.pipe()
    de_nav, para_nos = os.pipe()
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as perfil:
        cmd = [args.chromium, '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               f'--user-data-dir={perfil}', '--allow-file-access-from-files', '--remote-debugging-pipe',
               pagina_url]
        # The browser reads commands on fd 3 and writes answers on fd 4.
        def fds():
            os.dup2(para_nav, 3)
            os.dup2(para_nos, 4)
        proc = subprocess.Popen(cmd, pass_fds=(3, 4), preexec_fn=fds,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(para_nav)
        os.close(para_nos)
        pipe = Pipe(de_nos, de_nav)
        try:
            inicio = time.time()
            sessao = None
            while not sessao:
                alvos = pipe.enviar('Target.getTargets')['targetInfos']
                pagina = [a for a in alvos if a['type'] == 'page' and a['url'] == pagina_url]
                if pagina:
                    sessao = pipe.enviar('Target.attachToTarget',
                                         {'targetId': pagina[0]['targetId'], 'flatten': True})['sessionId']
                else:
                    time.sleep(0.2)
            versao = pipe.enviar('Browser.getVersion')['product']
            while args.bancada_djm:
                r = pipe.enviar('Runtime.evaluate', {'expression': 'typeof medirDJM', 'returnByValue': True}, sessao)
                if r.get('result', {}).get('value') == 'function':
                    print(versao, json.dumps(bancada_djm(pipe, sessao, proc, args.segundos, args.constantes), indent=1))
                    return
                if time.time() - inicio > LIMITE_S:
                    raise RuntimeError('tempo esgotado')
                time.sleep(0.2)
            while True:
                if time.time() - inicio > LIMITE_S:
                    raise RuntimeError('tempo esgotado')
                r = pipe.enviar('Runtime.evaluate', {'expression': 'window.resultado || null', 'returnByValue': True},
                                sessao)
                valor = r.get('result', {}).get('value')
                if valor:
                    break
                time.sleep(0.5)
        finally:
            proc.kill()
            proc.wait()
    dados = json.loads(valor)
    if 'erro' in dados:
        sys.exit('erro na página: ' + dados['erro'])
    if args.bancada:
        print(versao, json.dumps(dados, indent=1))
        return
    DESTINO.mkdir(parents=True, exist_ok=True)
    for c in dados['cenarios']:
        linhas = [f'# {versao}, OfflineAudioContext at 44100 Hz; tools/webaudio/cenarios.js',
                  f'quadros {c["quadros"]} passo {c["passo"]} canais {c["canais"]}']
        for i, canal in enumerate(c['dados']):
            linhas.append(f'c{i} ' + ' '.join(f'{v:.7g}' for v in canal))
        for nome, valores in sorted(c['extra'].items()):
            linhas.append(f'x {nome} ' + ' '.join(f'{v:.7g}' for v in valores))
        (DESTINO / f'{c["nome"]}.txt').write_text('\n'.join(linhas) + '\n')
        print(c['nome'])


if __name__ == '__main__':
    main()
