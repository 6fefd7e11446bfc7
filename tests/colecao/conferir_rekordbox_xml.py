#!/usr/bin/env python3
"""An independent reader of a rekordbox collection XML (DJ_PLAYLISTS), with Python's own XML
parser: asserts the documented format (element and attribute names, units, Num/Type/KeyType
values, counts that agree) and prints what it read as JSON, for the test to compare with the
collection it came from. Exit status 1 with the reason on a format fault."""

import json
import re
import sys
import urllib.parse
import xml.etree.ElementTree as ET


def falha(msg):
    print(msg, file=sys.stderr)
    sys.exit(1)


def real(e, nome, minimo=None):
    v = e.get(nome)
    if v is None:
        falha(f"{e.tag} sem {nome}")
    try:
        x = float(v)
    except ValueError:
        falha(f"{e.tag} {nome}={v!r} não é número")
    if minimo is not None and x < minimo:
        falha(f"{e.tag} {nome}={v} abaixo de {minimo}")
    return x


def inteiro(e, nome):
    v = e.get(nome)
    if v is None or not re.fullmatch(r"-?\d+", v):
        falha(f"{e.tag} {nome}={v!r} não é inteiro")
    return int(v)


def main(arquivo):
    raiz = ET.parse(arquivo).getroot()
    if raiz.tag != "DJ_PLAYLISTS" or not raiz.get("Version"):
        falha("raiz não é DJ_PLAYLISTS com Version")
    if raiz.find("PRODUCT") is None:
        falha("sem PRODUCT")
    colecao = raiz.find("COLLECTION")
    faixas = colecao.findall("TRACK")
    if inteiro(colecao, "Entries") != len(faixas):
        falha("COLLECTION Entries não conta as TRACK")
    ids = set()
    lidas = []
    for t in faixas:
        tid = inteiro(t, "TrackID")
        if tid in ids:
            falha(f"TrackID {tid} repetido")
        ids.add(tid)
        loc = t.get("Location", "")
        if not loc.startswith("file://localhost/"):
            falha(f"Location {loc!r} não é file://localhost/")
        if " " in loc:
            falha(f"Location {loc!r} com espaço sem codificar")
        inteiro(t, "Size")
        inteiro(t, "TotalTime")
        real(t, "AverageBpm", 0)
        for nome in ("Name", "Artist", "Album", "Genre", "Tonality"):
            if t.get(nome) is None:
                falha(f"TRACK sem {nome}")
        tempos = []
        for tp in t.findall("TEMPO"):
            if not re.fullmatch(r"\d+/\d+", tp.get("Metro", "")):
                falha("TEMPO Metro não é N/M")
            battito = inteiro(tp, "Battito")
            if not 1 <= battito <= 4:
                falha("Battito fora de 1..4")
            tempos.append({"inizio": real(tp, "Inizio", 0), "bpm": real(tp, "Bpm", 1), "battito": battito})
        marcas = []
        for m in t.findall("POSITION_MARK"):
            if m.get("Name") is None:
                falha("POSITION_MARK sem Name")
            tipo, num = inteiro(m, "Type"), inteiro(m, "Num")
            if tipo not in (0, 1, 2, 3, 4):
                falha(f"Type {tipo}")
            if not -1 <= num <= 7:
                falha(f"Num {num}")
            inicio = real(m, "Start", 0)
            fim = None
            if tipo == 4:
                fim = real(m, "End")
                if fim <= inicio:
                    falha("loop com End antes de Start")
            elif m.get("End") is not None:
                falha("End num POSITION_MARK que não é loop")
            cores = [m.get(c) for c in ("Red", "Green", "Blue")]
            if any(c is not None for c in cores):
                if any(c is None for c in cores):
                    falha("cor incompleta")
                cor = [inteiro(m, c) for c in ("Red", "Green", "Blue")]
                if any(not 0 <= c <= 255 for c in cor):
                    falha("cor fora de 0..255")
            else:
                cor = None
            marcas.append({"num": num, "tipo": tipo, "inicio": inicio, "fim": fim, "nome": m.get("Name"), "cor": cor})
        lidas.append({"id": tid, "caminho": urllib.parse.unquote(loc[len("file://localhost"):]),
                      "nome": t.get("Name"), "tempos": tempos, "marcas": marcas})

    def no(e):
        tipo = inteiro(e, "Type")
        if tipo == 0:
            filhos = e.findall("NODE")
            if inteiro(e, "Count") != len(filhos):
                falha(f"pasta {e.get('Name')!r}: Count não conta os NODE")
            return {"pasta": e.get("Name"), "filhos": [no(f) for f in filhos]}
        if tipo != 1:
            falha(f"NODE Type {tipo}")
        chave = inteiro(e, "KeyType")
        entradas = e.findall("TRACK")
        if inteiro(e, "Entries") != len(entradas):
            falha(f"playlist {e.get('Name')!r}: Entries não conta as TRACK")
        if chave == 0:
            chaves = [int(x.get("Key")) for x in entradas]
            if any(k not in ids for k in chaves):
                falha("entrada de TrackID que não está na COLLECTION")
        elif chave != 1:
            falha(f"KeyType {chave}")
        else:
            chaves = [x.get("Key") for x in entradas]
        return {"playlist": e.get("Name"), "chaves": chaves}

    root = raiz.find("PLAYLISTS/NODE")
    if root is None or root.get("Name") != "ROOT" or root.get("Type") != "0":
        falha("PLAYLISTS sem o NODE ROOT de Type 0")
    print(json.dumps({"faixas": lidas, "arvore": no(root)}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
