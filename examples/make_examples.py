#!/usr/bin/env python3
"""Writes the sample ZConnect buffers of the demo.

good.zer  mails and news from a German point network (train with -g)
bad.zer   typical spam (train with -b)
poll.zer  a fresh poll mixing both (filter with -t -u)
poll_spam.mid  the MID of every spam message in poll.zer, one per line

Texts are encoded in code page 437, header lines end with CR LF, and every
message carries LEN with its body length.  The output is deterministic (fixed
seed), so running the script again reproduces the committed files.
"""

import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

BOXES = ["dorfbox.zer", "sonnenschein.zer", "kaktus.zer", "leuchtturm.de",
         "muehlenbach.zer", "hafenkante.de"]
USERS = ["Hans Meier", "Klaus Schmidt", "Ute Bergmann", "Jürgen Köhler",
         "Gisela Wörner", "Peter Lüders", "Sabine Krüger", "Dieter Mößner",
         "Renate Faßbender", "Bernd Hübner", "Monika Schäfer", "Wolfgang Ölmann"]
BOARDS = ["/Z-NETZ/ALT/COMPUTER/PROGRAMMIERUNG", "/Z-NETZ/ALT/POINT-SOFTWARE",
          "/Z-NETZ/REGIONAL/NORD/TREFFEN", "/Z-NETZ/FREIZEIT/GARTEN",
          "/Z-NETZ/ALT/MODEMS"]

GOOD_SUBJECTS = [
    "Treffen am Samstag im Vereinsheim", "Poll klappt wieder", "Frage zum Modem",
    "Neue Version der Pointsoftware", "Grüße aus Hamburg", "Stammtisch nächste Woche",
    "Gartenarbeit im Frühjahr", "Probleme mit dem Netcall", "Protokoll der Sitzung",
    "Brettliste aktualisiert", "Kuchenrezept von Oma", "Fahrgemeinschaft zum Treffen",
    "Festplatte voll", "Wer hat einen Nullmodemkabel", "Urlaubsvertretung Sysop",
    "Rückfrage zur Gebührenabrechnung", "Baumschnitt und Kompost", "Termine im März",
]
GOOD_SENTENCES = [
    "Hallo zusammen, der Poll heute Nacht hat endlich wieder geklappt.",
    "Die Box war am Wochenende wegen einer Wartung nicht erreichbar.",
    "Unser Stammtisch findet wie immer im Vereinsheim am Bahnhof statt.",
    "Ich bringe Kaffee und Kuchen mit, wer kümmert sich um die Getränke?",
    "Das Modem wählt zwar an, aber der Netcall bricht nach dem Login ab.",
    "Hast Du schon die neue Version der Pointsoftware ausprobiert?",
    "Die Brettliste wurde aktualisiert, bitte bestellt die neuen Bretter.",
    "Meine Festplatte ist fast voll, ich muss die alten Puffer löschen.",
    "Viele Grüße an die ganze Familie und bis bald.",
    "Im Garten blühen schon die ersten Krokusse und Schneeglöckchen.",
    "Der Sysop ist nächste Woche im Urlaub, bitte wendet euch an die Vertretung.",
    "Die Gebühren für das nächste Quartal werden im April abgebucht.",
    "Wer fährt zum Treffen nach Lübeck und hat noch einen Platz frei?",
    "Das Nullmodemkabel habe ich in der Kiste im Keller gefunden.",
    "Für den Kompost nehme ich Rasenschnitt, Laub und Küchenabfälle.",
    "Das Protokoll der letzten Sitzung hänge ich unten an.",
    "Der Baumschnitt sollte vor dem Austrieb im Frühjahr erledigt werden.",
    "Danke für die schnelle Antwort, jetzt funktioniert alles wieder.",
    "Kannst Du mir die Telefonnummer der Box noch einmal schicken?",
    "Die Termine für März stehen fest: Stammtisch am Dienstag, Treffen am Samstag.",
    "Oma hat ihr berühmtes Kuchenrezept herausgerückt: Äpfel, Zimt und Streusel.",
    "Bei mir läuft die Software unter DOS ohne Probleme.",
    "Ich habe die Übertragungsrate auf 9600 Baud heruntergesetzt.",
    "Schöne Grüße aus dem verregneten Norden.",
]

SPAM_SENDERS = ["best-offer@cheap-pharma.biz", "info@casino-royal-win.com",
                "news@rolex-replica.info", "service@kredit-sofort24.ru",
                "promo@mega-gewinn.biz", "admin@hot-singles-online.com"]
SPAM_SUBJECTS = [
    "Billige Medikamente ohne Rezept", "Sie haben gewonnen!!!", "CASINO BONUS 500 EURO",
    "Rolex Replica zum Sonderpreis", "Kredit sofort ohne Schufa", "Hot singles in your area",
    "Make money fast from home", "Viagra Cialis discount", "Ihr Gewinn wartet auf Sie",
    "Exklusives Angebot nur heute", "Lose weight now guaranteed",
]
SPAM_SENTENCES = [
    "Cheap Viagra and Cialis without prescription, order now online!",
    "Click here to claim your FREE bonus of 500 EURO at our casino.",
    "Sie haben GEWONNEN! Ihr Gewinn von 100.000 Euro wartet auf Sie.",
    "Kredit sofort ohne Schufa, garantierte Auszahlung in 24 Stunden.",
    "Rolex replica watches at unbelievable discount prices.",
    "Make money fast working from home, no experience required.",
    "Lose weight now, guaranteed results or your money back.",
    "Hot singles in your area are waiting to meet you tonight.",
    "Limited offer: buy now and get a free gift, click here.",
    "Exklusives Angebot nur heute: jetzt bestellen und sparen!",
    "Unsubscribe: send an email with REMOVE in the subject.",
    "Best prices guaranteed, discreet shipping worldwide, order today.",
    "Casino jackpot bonus free spins, play now and win big money.",
    "Ihr persönlicher Gewinncode lautet GEWINN2005, jetzt einlösen!",
]


def cp437(text):
    return text.encode("cp437")


def address(name, box):
    local = (name.replace(" ", ".").replace("ü", "ue").replace("ö", "oe")
             .replace("ä", "ae").replace("ß", "ss").replace("Ö", "Oe"))
    return "%s@%s" % (local, box)


class Builder:
    def __init__(self, seed, day):
        self.rnd = random.Random(seed)
        self.day = day
        self.count = 0

    def eda(self):
        self.count += 1
        h = 6 + self.count % 16
        m = (self.count * 7) % 60
        s = (self.count * 13) % 60
        return "%s%02d%02d%02dW+01" % (self.day, h, m, s)

    def mid(self, box):
        return "%08X%04X@%s" % (self.rnd.getrandbits(32), self.count, box)

    def message(self, headers, body_lines):
        body = cp437("".join(line + "\r\n" for line in body_lines))
        out = b""
        for name, value in headers:
            out += cp437(name) + b": " + cp437(value) + b"\r\n"
        out += b"LEN: " + str(len(body)).encode() + b"\r\n\r\n"
        return out + body

    def good(self):
        rnd = self.rnd
        box = rnd.choice(BOXES)
        name = rnd.choice(USERS)
        sender = address(name, box)
        news = rnd.random() < 0.35
        if news:
            emp = rnd.choice(BOARDS)
        else:
            emp = address(rnd.choice([u for u in USERS if u != name]), rnd.choice(BOXES))
        subject = rnd.choice(GOOD_SUBJECTS)
        if rnd.random() < 0.3:
            subject = "Re: " + subject
        lines = ["Hallo,", ""]
        lines += rnd.sample(GOOD_SENTENCES, rnd.randint(3, 6))
        lines += ["", "Gruß", name.split()[0]]
        mid = self.mid(box)
        headers = [("EMP", emp), ("ABS", "%s (%s)" % (sender, name)), ("BET", subject),
                   ("EDA", self.eda()), ("MID", mid), ("ROT", "dorfbox.zer!" + box),
                   ("MAILER", "Pointprogramm 3.1")]
        return self.message(headers, lines), mid, False

    def spam(self):
        rnd = self.rnd
        sender = rnd.choice(SPAM_SENDERS)
        emp = address(rnd.choice(USERS), rnd.choice(BOXES))
        subject = rnd.choice(SPAM_SUBJECTS)
        lines = rnd.sample(SPAM_SENTENCES, rnd.randint(4, 7))
        lines += ["", "http://www." + sender.split("@")[1] + "/angebot"]
        mid = self.mid(sender.split("@")[1])
        headers = [("EMP", emp), ("ABS", sender), ("BET", subject), ("EDA", self.eda()),
                   ("MID", mid), ("ROT", "gateway.dorfbox.zer"),
                   ("U-Content-Type", "text/plain; charset=iso-8859-1")]
        return self.message(headers, lines), mid, True


def write(name, messages):
    with open(os.path.join(HERE, name), "wb") as f:
        for raw, _, _ in messages:
            f.write(raw)


def main():
    train = Builder(4711, "20050310")
    write("good.zer", [train.good() for _ in range(40)])
    write("bad.zer", [train.spam() for _ in range(30)])

    poll = Builder(815, "20050327")
    msgs = [poll.good() for _ in range(20)] + [poll.spam() for _ in range(10)]
    poll.rnd.shuffle(msgs)
    write("poll.zer", msgs)
    with open(os.path.join(HERE, "poll_spam.mid"), "w") as f:
        for _, mid, is_spam in msgs:
            if is_spam:
                f.write(mid + "\n")


if __name__ == "__main__":
    main()
