"""Checks a language file against the key inventory with the standard
library's configparser, a reader independent of the program's own.

    check_english.py <English.ini> <keys.txt>          run the checks
    check_english.py --dump <English.ini>              print every value as JSON
"""
import configparser
import json
import re
import sys


def read_config(path):
    config = configparser.ConfigParser(strict=True, interpolation=None,
                                       delimiters=('=',), comment_prefixes=(';',),
                                       empty_lines_in_values=False)
    config.optionxform = str
    with open(path, encoding='utf-8') as f:
        config.read_file(f)
    return config


# The subsystem folders whose code reads language keys; the third column of
# keys.txt names one of them.
FOLDERS = {'shell', 'datafile', 'drivers', 'connections', 'parameters', 'transfer',
           'monitoring', 'editors', 'wizards', 'resources', 'outside'}


def read_inventory(path, problems):
    inventory = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip('\n').split('\t')
            if len(fields) != 3 or fields[2] not in FOLDERS:
                problems.append('keys.txt line %d is not "section<TAB>key<TAB>folder" with one of '
                                'the folders %s: %r' % (number, sorted(FOLDERS), line))
                continue
            section, key, _ = fields
            if key in inventory.setdefault(section, {}):
                problems.append('keys.txt names %s/%s twice' % (section, key))
            inventory[section][key] = True
    return inventory


def check_bytes(data, problems):
    if data.startswith(b'\xef\xbb\xbf'):
        problems.append('the file starts with a byte-order mark')
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError as e:
        problems.append('not valid UTF-8: %s' % e)
        return
    for number, line in enumerate(text.splitlines(), 1):
        if line[:1] in (' ', '\t'):
            problems.append('line %d starts with a blank: %r' % (number, line))


# Command ids of the run-time menus: every command of the main frame's
# 700 and 800 ranges, and the items that only open a pop-up.
COMMANDS = {702, 703, 704, 705, 707, 711, 712, 713, 714, 715, 716, 718, 720, 721, 722,
            730, 731, 800, 801, 802, 803, 810, 811, 812, 813, 820, 821, 822}
POPUPS = {700, 701, 710}


def menu_items(config, section, problems):
    """The captions of a menu section, by index; None for a separator."""
    if section not in config:
        return []
    values = config[section]
    count = values.get('Count', '')
    if not re.fullmatch(r'[0-9]+', count):
        problems.append('[%s] Count is not a decimal number: %r' % (section, count))
        return []
    count = int(count)
    keys = set(values) - {'Count'}
    if keys != {str(i) for i in range(count)}:
        problems.append('[%s] holds keys %s for Count=%d' % (section, sorted(keys), count))
    return [None if values.get(str(i)) == 'Split' else values.get(str(i))
            for i in range(count)]


def menu_ids(config, problems):
    ids = []
    reached = set()
    for group in range(len(config['Main Menu'])):
        top = str(group)
        reached.add(top)
        for i, caption in enumerate(menu_items(config, top, problems)):
            if caption is None:
                continue
            ids.append(700 + 10 * group + i)
            sub = '%d-%d' % (group, i)
            reached.add(sub)
            for j, item in enumerate(menu_items(config, sub, problems)):
                if item is None:
                    continue
                if group == 0:
                    ids.append(800 + 10 * i + j)
                elif group == 1:
                    ids.append(820 + 10 * i + j)
                else:
                    ids.append(800 + 10 * (group + i) + j)
    for section in config.sections():
        if re.fullmatch(r'[0-9]+(-[0-9]+)?', section) and section not in reached:
            problems.append('menu section [%s] is not reached from the menu bar' % section)
    return ids


# The graph monitoring window's menus: 911 + 10 x group + index, a pop-up's
# items 951 + index in group 0 and 961 + index in the others; the items that
# only open a pop-up keep their position's id.
GRAPH_COMMANDS = {911, 912, 913, 916, 918, 920, 921, 922, 924, 925, 927, 928, 930,
                  933, 934, 935, 951, 952, 953, 961, 962}
GRAPH_POPUPS = {915, 931}


def graph_menu_ids(config, problems):
    ids = []
    reached = set()
    for group in range(3):
        top = 'Graphic_%d' % group
        reached.add(top)
        for i, caption in enumerate(menu_items(config, top, problems)):
            if caption is None:
                continue
            ids.append(911 + 10 * group + i)
            sub = 'Graphic_%d-%d' % (group, i)
            reached.add(sub)
            for j, item in enumerate(menu_items(config, sub, problems)):
                if item is not None:
                    ids.append((951 if group == 0 else 961) + j)
    for section in config.sections():
        if re.fullmatch(r'Graphic_[0-9]+(-[0-9]+)?', section) and section not in reached:
            problems.append('menu section [%s] is not reached from the graph menus' % section)
    return ids


# The report window's menus: 900 + 4 x group + index, a "Split" using up its
# index; the window handles exactly these ids.
REPORT_COMMANDS = {900, 901, 903, 904, 908, 909}


def report_menu_ids(config, problems):
    ids = []
    for group in range(3):
        for i, caption in enumerate(menu_items(config, 'Report_%d' % group, problems)):
            if caption is not None:
                ids.append(900 + 4 * group + i)
    for section in config.sections():
        if re.fullmatch(r'Report_[0-9]+', section) and int(section[7:]) > 2:
            problems.append('menu section [%s] is not reached from the report menus' % section)
    return ids


def check(path, keys_path):
    problems = []
    with open(path, 'rb') as f:
        check_bytes(f.read(), problems)
    inventory = read_inventory(keys_path, problems)
    try:
        config = read_config(path)
    except (configparser.Error, UnicodeDecodeError) as e:
        problems.append('configparser refuses the file: %s' % e)
        config = configparser.ConfigParser()

    for section, keys in inventory.items():
        for key in keys:
            if section not in config or key not in config[section]:
                problems.append('missing: [%s] %s' % (section, key))
            elif config[section][key] == '':
                problems.append('empty: [%s] %s' % (section, key))
    for section in config.sections():
        for key in config[section]:
            if key not in inventory.get(section, {}):
                problems.append('not in the inventory: [%s] %s' % (section, key))

    def text(section, key):
        return config.get(section, key, fallback='')

    for key, ending in (('2', 'TCP'), ('3', 'RTU')):
        if not text('Tree Title', key).endswith(ending):
            problems.append('[Tree Title] %s must end in %s' % (key, ending))
    for drive_key, tree_key in (('3', '9'), ('4', '10')):
        if text('Tree Drive Title', drive_key) != text('Tree Title', tree_key):
            problems.append('[Tree Drive Title] %s must equal [Tree Title] %s'
                            % (drive_key, tree_key))
    if 'result' not in text('Common Status', 'FailWrite'):
        problems.append('[Common Status] FailWrite must contain the word "result"')
    if 'Code Version Name' in config:
        numeric = [k for k in config['Code Version Name'] if re.fullmatch(r'[0-9]+', k)]
        if numeric:
            problems.append('[Code Version Name] has numeric keys %s' % numeric)

    if 'Main Menu' in config:
        ids = menu_ids(config, problems)
        expected = COMMANDS | POPUPS
        for i in sorted(set(ids)):
            if ids.count(i) > 1:
                problems.append('menu id %d occurs %d times' % (i, ids.count(i)))
        if set(ids) != expected:
            problems.append('menu ids missing %s, unexpected %s'
                            % (sorted(expected - set(ids)), sorted(set(ids) - expected)))

    if 'Graphic_0' in config:
        ids = graph_menu_ids(config, problems)
        expected = GRAPH_COMMANDS | GRAPH_POPUPS
        for i in sorted(set(ids)):
            if ids.count(i) > 1:
                problems.append('graph menu id %d occurs %d times' % (i, ids.count(i)))
        if set(ids) != expected:
            problems.append('graph menu ids missing %s, unexpected %s'
                            % (sorted(expected - set(ids)), sorted(set(ids) - expected)))

    if 'Report_0' in config:
        ids = report_menu_ids(config, problems)
        for i in sorted(set(ids)):
            if ids.count(i) > 1:
                problems.append('report menu id %d occurs %d times' % (i, ids.count(i)))
        if set(ids) != REPORT_COMMANDS:
            problems.append('report menu ids missing %s, unexpected %s'
                            % (sorted(REPORT_COMMANDS - set(ids)),
                               sorted(set(ids) - REPORT_COMMANDS)))

    for p in problems:
        print(p)
    return 1 if problems else 0


def main(argv):
    if len(argv) == 3 and argv[1] == '--dump':
        config = read_config(argv[2])
        json.dump({s: dict(config[s]) for s in config.sections()}, sys.stdout)
        return 0
    if len(argv) == 3:
        return check(argv[1], argv[2])
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
