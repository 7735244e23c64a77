#!/usr/bin/env python3
"""Regenerates resources/champions.json from the public game data.

Keys and English names come from the 8.9.1 static data (champions_full_en_US.json), Korean
names from the ko_KR champion list, joined on the numeric key. Role shares come from a per-role
table when one is given (--roles FILE, a JSON object internal name -> {"top": n, ...}); without
one every champion gets its well-known main role of that time at 100, because no public per-role
play-rate table of 2018 exists to take real shares from.

Usage: scripts/make-champions.py [--data DIR] [--roles FILE] [--output FILE]
"""
import argparse
import json
import os
import sys

# The main role of each champion in mid-2018, by internal name. Only used without --roles.
MAIN_ROLES = {
    "top": """Urgot Kayle Sion Teemo Tryndamere Jax Singed Chogath DrMundo Irelia Gangplank
        Malphite Maokai Renekton MonkeyKing Rumble Nasus Poppy Pantheon Mordekaiser Yorick Kennen
        Garen Riven Shen Fiora Darius Jayce Quinn Gnar Camille Kled Aatrox Illaoi Ornn""",
    "mid": """Annie Galio TwistedFate Leblanc Vladimir Ryze Karthus Anivia Kassadin Corki Veigar
        Swain Katarina Orianna Cassiopeia Heimerdinger Akali Malzahar Talon Lux Xerath Ahri Fizz
        Viktor Ziggs Lissandra Diana Syndra AurelionSol Zoe Yasuo Velkoz Taliyah Zed Ekko Azir""",
    "jungle": """Olaf XinZhao Fiddlesticks MasterYi Warwick Nunu Evelynn Amumu Rammus Shaco
        Trundle Nocturne JarvanIV Elise LeeSin Skarner Nidalee Udyr Gragas Shyvana Graves Volibear
        Rengar Sejuani Hecarim Khazix Kayn Zac Kindred Vi RekSai Ivern""",
    "adc": """Sivir Tristana MissFortune Ashe Twitch Caitlyn Vayne Ezreal KogMaw Varus Draven
        Kaisa Jhin Jinx Lucian Kalista Xayah""",
    "support": """Alistar Soraka Morgana Zilean Sona Janna Karma Taric Blitzcrank Brand Leona
        Nautilus Lulu Zyra Braum TahmKench Nami Thresh Bard Rakan""",
}

PLACEHOLDER = {"key": 999, "name": "New champion", "nameKr": "새 챔피언"}


def load_json(path):
    with open(path, encoding="utf-8-sig") as f:
        return json.load(f)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", default="/work/shared/data")
    parser.add_argument("--roles")
    parser.add_argument("--output", default=os.path.join(here, "..", "resources", "champions.json"))
    args = parser.parse_args()

    static = load_json(os.path.join(args.data, "static-data-8.9.1", "champions_full_en_US.json"))
    korean = load_json(os.path.join(args.data, "korean_names", "ko_KR_champion_names_8.11.1.json"))
    korean_by_key = {int(row["key"]): row["name"] for row in korean["data"]}

    if args.roles:
        roles_by_name = load_json(args.roles)
    else:
        roles_by_name = {}
        for role, names in MAIN_ROLES.items():
            for name in names.split():
                if name in roles_by_name:
                    sys.exit(f"{name} has two main roles")
                roles_by_name[name] = {role: 100}

    champions = []
    for internal, entry in static["data"].items():
        key = int(entry["id"])
        if key not in korean_by_key:
            sys.exit(f"no Korean name for {internal} ({key})")
        if internal not in roles_by_name:
            sys.exit(f"no role for {internal}")
        champions.append({"key": key, "name": entry["name"], "nameKr": korean_by_key[key],
                          "roles": roles_by_name[internal]})
    unused = set(roles_by_name) - set(static["data"])
    if unused:
        sys.exit("roles for unknown champions: " + ", ".join(sorted(unused)))
    champions.sort(key=lambda c: c["key"])
    champions.append(PLACEHOLDER)

    # One element per line keeps diffs of data updates readable.
    lines = [json.dumps(c, ensure_ascii=False, separators=(", ", ": ")) for c in champions]
    text = "[\n" + ",\n".join("  " + line for line in lines) + "\n]\n"
    with open(args.output, "w", encoding="utf-8-sig", newline="\n") as f:
        f.write(text)
    print(f"{len(champions)} entries ({static['version']}) written to {os.path.normpath(args.output)}")


if __name__ == "__main__":
    main()
