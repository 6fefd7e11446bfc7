#!/usr/bin/env python3
"""Renders the scenarios of cenarios.js in the reference browser (Debian's chromium, headless,
OfflineAudioContext) and writes one fixture per scenario to tests/audio/webaudio/.
With --bancada, times the booth graph of mesa.js instead (the browser side of bench_grafo).

Talks to the browser over --remote-debugging-pipe (DevTools protocol, null-terminated JSON on
file descriptors 3 and 4). Usage: tools/webaudio/gerar.py [--bancada] [--chromium PATH]
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

AQUI = pathlib.Path(__file__).resolve().parent
DESTINO = AQUI.parent.parent / 'tests' / 'audio' / 'webaudio'
LIMITE_S = 300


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--chromium', default='/usr/bin/chromium')
    ap.add_argument('--bancada', action='store_true')
    args = ap.parse_args()
    pagina_url = (AQUI / 'mesa.html').as_uri() + '?bancada' if args.bancada else (AQUI / 'pagina.html').as_uri()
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
